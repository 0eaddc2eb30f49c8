// The saver window: its identity, the single-instance test, and what
// RealSaverProc answers itself before the application sees a message.
#include "shell_fixture.h"

#include <string>

namespace {

// Text longer than 63 characters is cut to fit the buffer; the titles compared here are far
// shorter.
std::string Text(HWND w) {
    char text[64] = "";
    GetWindowTextA(w, text, sizeof text);
    return text;
}

std::string ClassOf(HWND w) {
    char name[64] = "";
    GetClassNameA(w, name, sizeof name);
    return name;
}

// A host of this process for a preview, so that what is posted to it can
// be seen.
std::vector<SeenMessage> g_hostLog;

LRESULT CALLBACK HostProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Logged before the default handling, so HostSaw counts a message whatever DefWindowProcA does
    // with it.
    g_hostLog.push_back(SeenMessage{w, msg, wParam, lParam});
    return DefWindowProcA(w, msg, wParam, lParam);
}

class SaverWindowTest : public ShellTest {
protected:
    HWND OwnHost() {
        // Cleared before the window exists, so the log holds this host's creation messages too,
        // but nothing from an earlier host.
        g_hostLog.clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = "HostClass";
        RegisterClassA(&wc);
        return CreateWindowExA(0, "HostClass", "Display Properties", WS_POPUP | WS_VISIBLE, 30, 40, 200, 150, NULL,
                               NULL, NULL, NULL);
    }
    int HostSaw(UINT msg) {
        int n = 0;
        for (const SeenMessage& m : g_hostLog) n += m.msg == msg;
        return n;
    }
};

TEST_F(SaverWindowTest, FullScreenWindowIsATopmostPopupOverTheScreen) {
    RunFullScreen({
        Do([](HWND w) {
            EXPECT_EQ(ClassOf(w), "WindowsScreenSaverClass");
            EXPECT_EQ(Text(w), "Screen Saver");
            // WS_POPUP, WS_VISIBLE, WS_CLIPSIBLINGS and WS_CLIPCHILDREN: 0x80000000 + 0x10000000 +
            // 0x04000000 + 0x02000000.
            EXPECT_EQ((DWORD)GetWindowLongA(w, GWL_STYLE), 0x96000000u);
            EXPECT_TRUE(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
            RECT r;
            GetWindowRect(w, &r);
            EXPECT_EQ(r.left, 0);
            EXPECT_EQ(r.top, 0);
            // The size of the offscreen display that ShellTest::SetUp asks for, 320 by 240.
            EXPECT_EQ(r.right, 320);
            EXPECT_EQ(r.bottom, 240);
            EXPECT_EQ(GetForegroundWindow(), w);
            EXPECT_EQ(g_shell.saverWindow, w);
            EXPECT_EQ(GetParent(w), nullptr);
        }),
        EndRun(),
    });
    EXPECT_FALSE(App().timedOut);
    EXPECT_EQ(g_shell.isPreview, 0);
}

TEST_F(SaverWindowTest, PreviewIsAChildFillingTheHostsClientArea) {
    HWND host = TestCreateHostWindow(10, 10, 152, 112);
    RECT client;
    GetClientRect(host, &client);
    int result = RunPreview(host, {
        Do([&](HWND w) {
            EXPECT_EQ(Text(w), "Preview");
            // WS_CHILD, WS_VISIBLE and WS_CLIPCHILDREN: 0x40000000 + 0x10000000 + 0x02000000.
            EXPECT_EQ((DWORD)GetWindowLongA(w, GWL_STYLE), 0x52000000u);
            EXPECT_EQ(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
            EXPECT_EQ(GetParent(w), host);
            RECT r;
            GetClientRect(w, &r);
            EXPECT_EQ(r.right, client.right);
            EXPECT_EQ(r.bottom, client.bottom);
            // A full-screen start is not a preview's business, and the other
            // way round: the single-instance test looks for "Screen Saver".
            EXPECT_EQ(FindWindowA("WindowsScreenSaverClass", "Screen Saver"), nullptr);
            // Posted rather than sent, so the step returns before the window closes. The run ends
            // this way and needs no EndRun.
            PostMessageA(w, WM_CLOSE, 0, 0);
        }),
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(g_shell.isPreview, 1);
}

TEST_F(SaverWindowTest, ASecondFullScreenStartBringsTheFirstToTheFront) {
    int second = -1;
    HWND other = NULL;
    RunFullScreen({
        Do([&](HWND) {
            // Takes the foreground away from the saver first; otherwise the later check would hold
            // even if the second start did nothing.
            other = OwnHost();
            ASSERT_NE(other, nullptr);
            SetForegroundWindow(other);
            EXPECT_EQ(GetForegroundWindow(), other);
        }),
        Do([&](HWND w) {
            size_t created = SeenCount(WM_CREATE);
            // Runs inside the first saver's loop, on the same thread, and has to return at once
            // instead of starting a loop of its own.
            second = RunSaverWindow(NULL);
            EXPECT_EQ(SeenCount(WM_CREATE), (int)created) << "nothing new was created";
            EXPECT_EQ(GetForegroundWindow(), w);
        }),
        EndRun(),
    });
    EXPECT_EQ(second, 0);
}

TEST_F(SaverWindowTest, TheTitleCannotBeChanged) {
    // Starts as TRUE so that the final check fails if the step never ran.
    BOOL set = TRUE;
    RunFullScreen({
        Do([&](HWND w) {
            set = SetWindowTextA(w, "Something else");
            EXPECT_EQ(Text(w), "Screen Saver");
        }),
        EndRun(),
    });
    EXPECT_FALSE(set);
    // The refusal comes before the application's procedure: the fake logs whatever reaches it, and
    // no WM_SETTEXT did.
    EXPECT_EQ(SeenCount(WM_SETTEXT), 0);
}

// A command and whether it is kept from the application full screen. In a preview all of them are
// expected to get through.
struct SysCommandCase {
    WPARAM command;
    bool swallowedFullScreen;
};

TEST_F(SaverWindowTest, TaskSwitchingAndScreenSaveAreSwallowedOnlyFullScreen) {
    const SysCommandCase cases[] = {
        {SC_NEXTWINDOW, true},
        {SC_PREVWINDOW, true},
        {SC_SCREENSAVE, true},
        {SC_SCREENSAVE | SCF_ISSECURE, false},  // the whole wParam is compared
        {SC_NEXTWINDOW | 0x2, false},
        {SC_TASKLIST, false},
        {SC_KEYMENU, false},
    };
    for (bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "preview" : "full screen");
        // Both runs share one test, so what SetUp prepared has to be renewed here, or the second
        // run would start with the first one's log and step index.
        ResetApp();
        ResetShellState();
        // ResetShellState wiped the instance handle, so it is set again before the window is made.
        g_shell.instance = GetModuleHandleA(NULL);
        TestResetPlatform();
        std::vector<int> reached;
        auto step = Do([&](HWND w) {
            for (const SysCommandCase& c : cases) {
                int before = SeenCount(WM_SYSCOMMAND);
                // SendMessageA returns only after the message is handled, so the difference in the
                // count belongs to this command alone: 1 if it reached the application, 0 if it
                // was swallowed.
                SendMessageA(w, WM_SYSCOMMAND, c.command, 0);
                reached.push_back(SeenCount(WM_SYSCOMMAND) - before);
            }
        });
        if (preview)
            RunPreview(TestCreateHostWindow(0, 0, 100, 100), {step, EndRun()});
        else
            RunFullScreen({step, EndRun()});
        // Stops here if the step did not get through all the cases, since the loop below indexes
        // by case.
        ASSERT_EQ(reached.size(), std::size(cases));
        // SC_NEXTWINDOW should give 0 full screen and 1 in a preview; SC_TASKLIST should give 1 in
        // both.
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(reached[i], preview || !cases[i].swallowedFullScreen ? 1 : 0) << std::hex << cases[i].command;
    }
}

TEST_F(SaverWindowTest, SysCommandCloseReachesTheApplication) {
    // No EndRun follows, because the close command is meant to end the run itself.
    RunFullScreen({Do([](HWND w) { SendMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0); })});
    EXPECT_EQ(SeenCount(WM_SYSCOMMAND), 1);
    EXPECT_EQ(App().closedAfterStep, 1);
}

TEST_F(SaverWindowTest, HelpInAPreviewGoesToTheHost) {
    HWND host = OwnHost();
    LRESULT help = 0, menu = 0;
    RunPreview(host, {
        Do([&](HWND w) {
            // The lParam is an arbitrary marker, checked below to arrive at the host unchanged.
            help = SendMessageA(w, WM_HELP, 0, 0x1234);
            menu = SendMessageA(w, WM_CONTEXTMENU, (WPARAM)w, MAKELPARAM(15, 25));
        }),
        EndRun(),
    });
    // The sender gets 1 for both messages, and the application sees neither.
    EXPECT_EQ(help, 1);
    EXPECT_EQ(menu, 1);
    EXPECT_EQ(SeenCount(WM_HELP) + SeenCount(WM_CONTEXTMENU), 0);
    ASSERT_EQ(HostSaw(WM_HELP), 1);
    ASSERT_EQ(HostSaw(WM_CONTEXTMENU), 1);
    for (const SeenMessage& m : g_hostLog) {
        if (m.msg != WM_HELP && m.msg != WM_CONTEXTMENU) continue;
        // The messages were sent with 0 and the preview's handle in wParam; the host must find its
        // own handle there instead.
        EXPECT_EQ(m.wParam, (WPARAM)host) << "the host's own handle";
        EXPECT_EQ(m.lParam, m.msg == WM_HELP ? 0x1234 : MAKELPARAM(15, 25));
    }
}

TEST_F(SaverWindowTest, HelpFullScreenGoesToTheApplication) {
    RunFullScreen({Do([](HWND w) { SendMessageA(w, WM_HELP, 0, 0); }), EndRun()});
    EXPECT_EQ(SeenCount(WM_HELP), 1);
}

TEST_F(SaverWindowTest, OnceClosingIsAllowedTicksAndInputBypassTheApplication) {
    int timersBefore = 0, keysBefore = 0;
    RunFullScreen({
        Do([&](HWND w) {
            // Set by hand to test the bypass alone, without going through a close.
            g_shell.closeAllowed = 1;
            timersBefore = SeenCount(WM_TIMER);
            keysBefore = SeenCount(WM_KEYDOWN);
            // This is the script timer's id. If the tick got through, the fake would run this very
            // step again from within itself.
            EXPECT_EQ(SendMessageA(w, WM_TIMER, 0x5C, 0), 0);
            SendMessageA(w, WM_KEYDOWN, VK_SPACE, 0);
            SendMessageA(w, WM_MOUSEMOVE, 0, 0);
            EXPECT_EQ(SeenCount(WM_TIMER), timersBefore);
            EXPECT_EQ(SeenCount(WM_KEYDOWN), keysBefore);
            // Compared with 0 and not with an earlier count, so no mouse move may have reached the
            // application before this step either.
            EXPECT_EQ(SeenCount(WM_MOUSEMOVE), 0);
            // Has to be put back: while it is set, timer ticks do not reach the fake, so EndRun
            // would never get its turn.
            g_shell.closeAllowed = 0;
        }),
        EndRun(),
    });
}

TEST_F(SaverWindowTest, AFailedRegistrationRunsNoLoop) {
    UseFamily("9x");
    // The 9x family, a verifier module and the password setting together give the run a module to
    // load, so the check on unloading has something to show.
    RegisterFakePasswordModule();
    SetUsePassword(1);
    WNDCLASSA taken{};
    taken.lpfnWndProc = DefWindowProcA;
    taken.lpszClassName = "WindowsScreenSaverClass";
    // Class names are kept per instance, so the name must be taken under the saver's own for its
    // registration to fail.
    taken.hInstance = g_shell.instance;
    ASSERT_NE(RegisterClassA(&taken), 0);
    // The script is empty because no window is created and so no timer ever starts to play it.
    EXPECT_EQ(RunFullScreen({}), -1);
    EXPECT_EQ(SeenCount(WM_CREATE), 0);
    EXPECT_EQ(g_shell.passwordModule, nullptr) << "the verifier is unloaded all the same";
    EXPECT_FALSE(ScreenSaverRunning());
}

}  // namespace
