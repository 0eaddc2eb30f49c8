// Closing on input and the password check, through a full-screen (or
// preview) saver run with input queued as a person would give it.
#include "shell_fixture.h"

namespace {

// Runs the saver with scripted steps that queue input, then checks whether the window closed,
// after which step, and what the password verifier was asked. Input goes to the window through the
// platform's queue, or straight to its procedure where the answer matters. On the NT family an
// accepted input closes the window at once, while on the 9x family a loaded verifier has to agree
// first. The outcome is read from App(), Verifier() and g_shell, which persist between runs, so
// tests that loop over cases reset them before each one.
const int kStartX = 100, kStartY = 100;

// Puts the cursor at a known place before the saver starts, because mouse movement is measured
// from where the cursor was then.
class ClosingTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        TestSetCursorPos(kStartX, kStartY);
    }
};

// One input and whether a full-screen run should close on it.
struct InputCase {
    const char* name;
    std::function<void()> input;
    bool closes;
};

// Reads App().window at the moment of the call, so it has to run inside a step, when the window
// exists. The message is posted, so it is handled after the step has returned.
void PostToSaver(UINT msg, WPARAM wParam, LPARAM lParam) { PostMessageA(App().window, msg, wParam, lParam); }

// Presses close the saver, while releases, double clicks, the wheel and characters do not. Losing
// activation closes it but gaining activation does not. Of the two WM_POWER events, just the
// critical resume closes.
TEST_F(ClosingTest, EachInputClosesOrNot) {
    const InputCase cases[] = {
        {"key", [] { TestKeyPress(VK_SPACE, ' '); }, true},
        {"system key", [] { TestKeyPress(VK_MENU); }, true},
        {"left button", [] { TestMouseButton(1, true); }, true},
        {"middle button", [] { TestMouseButton(2, true); }, true},
        {"right button", [] { TestMouseButton(3, true); }, true},
        {"button release", [] { TestMouseButton(1, false); }, false},
        {"double click", [] { PostToSaver(WM_LBUTTONDBLCLK, 0, 0); }, false},
        {"wheel", [] { TestMouseWheel(120); }, false},
        {"character", [] { PostToSaver(WM_CHAR, 'a', 0); }, false},
        {"deactivation", [] { TestActivateApp(false); }, true},
        {"activation", [] { PostToSaver(WM_ACTIVATEAPP, TRUE, 0); }, false},
        {"suspend request", [] { TestPowerEvent(WM_POWER, PWR_SUSPENDREQUEST); }, false},
        {"critical resume", [] { TestPowerEvent(WM_POWER, PWR_CRITICALRESUME); }, true},
        {"power broadcast", [] { TestPowerEvent(WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE); }, true},
        {"power query", [] { TestPowerEvent(WM_POWERBROADCAST, PBT_APMQUERYSUSPEND); }, true},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's SetUp runs once for the whole test, so each case repeats the reset, the
        // instance and the cursor position. Otherwise one case would see the close state of the
        // one before.
        TestResetPlatform();
        ResetShellState();
        ResetApp();
        g_shell.instance = GetModuleHandleA(NULL);
        TestSetCursorPos(kStartX, kStartY);
        std::vector<std::function<bool(HWND)>> steps = {Do([&](HWND) { c.input(); })};
        // A run that should stay open needs a step of its own to end it, or RunFullScreen would
        // have no planned end.
        if (!c.closes) steps.push_back(EndRun());
        EXPECT_EQ(RunFullScreen(steps), 0);
        EXPECT_FALSE(App().timedOut);
        EXPECT_EQ(App().endedByScript, !c.closes);
        // An input that closes does so after step 1. Otherwise EndRun is the second step, and the
        // close is counted there.
        EXPECT_EQ(App().closedAfterStep, c.closes ? 1 : 2);
        EXPECT_EQ(g_shell.closeAllowed, 0) << "the NT family never sets it";
    }
}

struct MouseCase {
    const char* name;
    std::vector<POINT> moves;  // cursor positions relative to the start
    long closesAfterMove;      // 0: stays open
};

// The distance is the sum of the horizontal and vertical offsets without their signs, so (2,2)
// gives 4 and stays while (-3,-2) gives 5 and closes. It is taken from the reference, not from the
// previous position: steps of 2 close at the third, when the offset reaches 6. Going from (-4,0)
// to (0,4) travels 8 but ends 4 away, so it stays open.
TEST_F(ClosingTest, MouseMustMoveMoreThanFourPixelsFromTheReference) {
    const MouseCase cases[] = {
        {"4 in all", {{2, 2}}, 0},
        {"5 in all", {{3, 2}}, 1},
        {"5 up and left", {{-3, -2}}, 1},
        {"small moves add up against the same reference", {{2, 0}, {4, 0}, {6, 0}}, 3},
        {"back and forth", {{4, 0}, {0, 0}, {-4, 0}, {0, 4}}, 0},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestResetPlatform();
        ResetShellState();
        ResetApp();
        g_shell.instance = GetModuleHandleA(NULL);
        TestSetCursorPos(kStartX, kStartY);
        std::vector<std::function<bool(HWND)>> steps;
        // The offset is captured by value because the step runs later, when the loop variable is
        // gone.
        for (POINT d : c.moves) steps.push_back(Do([d](HWND) { TestMouseMove(kStartX + d.x, kStartY + d.y); }));
        if (!c.closesAfterMove) steps.push_back(EndRun());
        EXPECT_EQ(RunFullScreen(steps), 0);
        EXPECT_EQ(App().endedByScript, !c.closesAfterMove);
        // With no closing move, EndRun comes right after the moves, so four moves give step 5.
        EXPECT_EQ(App().closedAfterStep, c.closesAfterMove ? c.closesAfterMove : (long)c.moves.size() + 1);
    }
}

TEST_F(ClosingTest, TheCursorIsHiddenAndSetCursorAnsweredWhileRunning) {
    // Both start at -1, an answer neither check accepts, so a step that did not run makes the test
    // fail.
    LRESULT normal = -1, closing = -1;
    bool hiddenAtStart = false;
    RunFullScreen({
        Do([&](HWND w) {
            hiddenAtStart = CursorHidden();
            // Shows an arrow first, so the next step can tell that WM_SETCURSOR really hid the
            // cursor again. The answer 1 says that the message was handled.
            SetCursor(LoadCursorA(NULL, IDC_ARROW));
            normal = SendMessageA(w, WM_SETCURSOR, (WPARAM)w, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        }),
        Do([&](HWND w) {
            EXPECT_TRUE(CursorHidden());
            g_shell.closeAllowed = 1;  // on its way out: the default handling answers
            closing = SendMessageA(w, WM_SETCURSOR, (WPARAM)w, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
            g_shell.closeAllowed = 0;  // timer ticks stop reaching the script while it is set
        }),
        EndRun(),
    });
    EXPECT_TRUE(hiddenAtStart);
    EXPECT_EQ(normal, 1);
    EXPECT_EQ(closing, 0);
}

// The first step posts inputs that would close a full-screen run, including a move of 50 + 30 = 80
// pixels, well over the limit of 4. Reaching the second step shows that the preview ignored them,
// and its WM_CLOSE then ends the run.
TEST_F(ClosingTest, PreviewIgnoresInputAndClosesOnClose) {
    HWND host = TestCreateHostWindow(20, 20, 160, 120);
    LRESULT setCursor = -1;
    int result = RunPreview(host, {
        Do([](HWND w) {
            SetCursor(LoadCursorA(NULL, IDC_ARROW));
            PostMessageA(w, WM_KEYDOWN, VK_SPACE, 0);
            PostMessageA(w, WM_LBUTTONDOWN, 0, 0);
            PostMessageA(w, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
            PostMessageA(w, WM_ACTIVATEAPP, FALSE, 0);
            TestMouseMove(150, 130);
        }),
        Do([&](HWND w) {
            EXPECT_FALSE(CursorHidden()) << "a preview leaves the cursor alone";
            // The answer 0 shows that a preview leaves the cursor to the default handling.
            setCursor = SendMessageA(w, WM_SETCURSOR, (WPARAM)w, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
            PostMessageA(w, WM_CLOSE, 0, 0);
        }),
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(App().closedAfterStep, 2);
    EXPECT_EQ(setCursor, 0);
    EXPECT_EQ(g_shell.isPreview, 1);
}

// --- The 9x family's password check -------------------------------------

class PasswordCheckTest : public ClosingTest {
protected:
    void SetUp() override {
        ClosingTest::SetUp();
        UseFamily("9x");
        RegisterFakePasswordModule();
    }
};

// The answers are used in order. The first key gets FALSE and the saver stays. The key and button
// in the second step fall within 200 ms of the dialog's end and ask nothing. In the third step the
// clock has moved on by 200, so the key asks again, gets TRUE and closes.
TEST_F(PasswordCheckTest, WrongPasswordKeepsTheSaverAndDebouncesForTwoHundredMs) {
    SetUsePassword(1);
    Verifier().answers = {FALSE, TRUE};
    bool runningDuring = false;
    int result = RunFullScreen({
        Do([&](HWND) {
            // Read during the run, because the state is already off again when RunFullScreen
            // returns.
            runningDuring = ScreenSaverRunning();
            TestKeyPress(VK_SPACE, ' ');
        }),
        Do([](HWND w) {
            EXPECT_EQ(Verifier().calls, 1);
            EXPECT_TRUE(IsWindow(w));
            EXPECT_TRUE(CursorHidden()) << "hidden again after a refused password";
            TestKeyPress(VK_SPACE, ' ');  // within 200 ms of the dialog's end
            TestMouseButton(1, true);
        }),
        Do([](HWND) {
            EXPECT_EQ(Verifier().calls, 1) << "no dialog within 200 ms";
            TestAdvanceTickCount(200);
            TestKeyPress(VK_RETURN, '\r');
        }),
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Verifier().calls, 2);
    EXPECT_EQ(App().closedAfterStep, 3);
    EXPECT_EQ(g_shell.closeAllowed, 1);
    EXPECT_TRUE(runningDuring);
    EXPECT_FALSE(ScreenSaverRunning()) << "cleared when the verifier was unloaded";
    EXPECT_EQ(g_shell.passwordModule, nullptr);
    EXPECT_EQ(g_shell.verifyPassword, nullptr);
}

TEST_F(PasswordCheckTest, RightPasswordClosesAtOnce) {
    SetUsePassword(1);
    Verifier().answers = {TRUE};
    EXPECT_EQ(RunFullScreen({Do([](HWND) { TestMouseButton(3, true); })}), 0);
    EXPECT_EQ(Verifier().calls, 1);
    EXPECT_EQ(App().closedAfterStep, 1);
}

// Without the new reference, the pointer resting 3 pixels from the old one would need just 2 more
// to close the saver after a refusal.
TEST_F(PasswordCheckTest, ARefusedCloseMovesTheCursorReference) {
    SetUsePassword(1);
    Verifier().answers = {FALSE};
    RunFullScreen({
        Do([](HWND) { TestMouseMove(kStartX + 3, kStartY); }),  // 3: stays
        Do([](HWND) { TestKeyPress(VK_SPACE, ' '); }),          // refused: reference moves to +3
        Do([](HWND) {
            // Lets the 200 ms pass first, so it is the distance and not the debounce that keeps
            // the saver open.
            TestAdvanceTickCount(200);
            TestMouseMove(kStartX + 7, kStartY);  // 4 from the new reference, 7 from the old
        }),
        EndRun(),
    });
    EXPECT_EQ(Verifier().calls, 1);
    EXPECT_EQ(g_shell.lastCursorPos.x, kStartX + 3);
}

// The callback runs inside the verifier call and sends messages straight to the window procedure.
// A key, a button and a close must neither end the saver nor start a second dialog. The cursor
// message gets 0, so the cursor isn't hidden while the dialog is up.
TEST_F(PasswordCheckTest, NothingActsOnInputWhileAVerificationRuns) {
    SetUsePassword(1);
    Verifier().answers = {TRUE};
    LRESULT closeDuring = -1, setCursorDuring = -1;
    Verifier().during = [&](HWND w) {
        SendMessageA(w, WM_KEYDOWN, VK_SPACE, 0);
        SendMessageA(w, WM_LBUTTONDOWN, 0, 0);
        closeDuring = SendMessageA(w, WM_CLOSE, 0, 0);
        setCursorDuring = SendMessageA(w, WM_SETCURSOR, (WPARAM)w, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        MSG m;
        // Looks for a WM_CLOSE that the procedure may have posted instead of acting at once.
        // PM_NOREMOVE leaves the queue unchanged.
        EXPECT_FALSE(PeekMessageA(&m, w, WM_CLOSE, WM_CLOSE, PM_NOREMOVE)) << "input during a verification closes nothing";
    };
    RunFullScreen({Do([](HWND) { TestKeyPress(VK_SPACE, ' '); })});
    EXPECT_EQ(Verifier().calls, 1) << "a close during a verification starts no second one";
    EXPECT_EQ(Verifier().verifyingAtCall, std::vector<int>{1});
    EXPECT_EQ(closeDuring, 0);
    EXPECT_EQ(setCursorDuring, 0);
    EXPECT_EQ(App().closedAfterStep, 1);
}

// With write false the value is absent from the registry, which is a different case from an empty
// value.
struct StoredValueCase {
    const char* name;
    bool write;
    DWORD type;
    std::vector<BYTE> bytes;
    bool asks;
};

// Up to four bytes count as a number whatever the registry type, and a result other than zero
// asks. So 00 00 00 01 asks, and so does the string "1", whose first byte is 0x31. Five bytes do
// not fit and count as no password, although the first byte is 1.
TEST_F(PasswordCheckTest, ThePasswordIsAskedOnlyWhenTheStoredValueSaysSo) {
    const StoredValueCase cases[] = {
        {"missing", false, REG_DWORD, {}, false},
        {"0", true, REG_DWORD, {0, 0, 0, 0}, false},
        {"1", true, REG_DWORD, {1, 0, 0, 0}, true},
        {"high byte only", true, REG_DWORD, {0, 0, 0, 1}, true},
        {"binary 0x01", true, REG_BINARY, {1}, true},
        {"binary 00 00", true, REG_BINARY, {0, 0}, false},
        {"empty", true, REG_BINARY, {}, false},
        {"longer than four bytes", true, REG_BINARY, {1, 0, 0, 0, 0}, false},
        {"a string", true, REG_SZ, {'1', 0}, true},
    };
    for (const StoredValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestResetPlatform();
        ResetShellState();
        ResetApp();
        UseFamily("9x");
        RegisterFakePasswordModule();
        // Clears the call count and unused answers, so the count below belongs to this case alone.
        Verifier() = FakeVerifier();
        Verifier().answers = {TRUE};
        g_shell.instance = GetModuleHandleA(NULL);
        HKEY key;
        if (RegOpenKeyA(HKEY_CURRENT_USER, "Control Panel\\Desktop", &key) == ERROR_SUCCESS) {
            // Removes a value that may already be there, so the case without one really starts
            // without it. If the key can't be opened, there is nothing to delete.
            RegDeleteValueA(key, "ScreenSaveUsePassword");
            RegCloseKey(key);
        }
        if (c.write) SetDesktopValue("ScreenSaveUsePassword", c.type, c.bytes.data(), (DWORD)c.bytes.size());
        // Starts as true, so the cases that expect false fail if the step does not run.
        bool runningDuring = true;
        RunFullScreen({Do([&](HWND) {
            runningDuring = ScreenSaverRunning();
            TestKeyPress(VK_SPACE, ' ');
        })});
        EXPECT_EQ(Verifier().calls, c.asks ? 1 : 0);
        EXPECT_EQ(runningDuring, c.asks) << "the running state is on exactly while a verifier is loaded";
        // The key closes in either case: directly when no password is asked for, or through the
        // verifier's TRUE.
        EXPECT_EQ(App().closedAfterStep, 1);
        EXPECT_EQ(g_shell.closeAllowed, 1);
        EXPECT_FALSE(ScreenSaverRunning());
    }
}

// The fake module is registered and the stored value is 1, so just the family keeps the verifier
// from being loaded. The auto-play message isn't registered either and stays 0.
TEST_F(PasswordCheckTest, TheNtFamilyNeverAsks) {
    UseFamily("nt");
    SetUsePassword(1);
    bool runningDuring = true;
    RunFullScreen({Do([&](HWND) {
        runningDuring = ScreenSaverRunning();
        TestKeyPress(VK_SPACE, ' ');
    })});
    EXPECT_EQ(Verifier().calls, 0);
    EXPECT_FALSE(runningDuring);
    EXPECT_EQ(g_shell.passwordModule, nullptr);
    EXPECT_EQ(g_shell.autoPlayMessage, 0u);
    EXPECT_EQ(g_shell.closeAllowed, 0);
    EXPECT_EQ(App().closedAfterStep, 1);
}

TEST_F(PasswordCheckTest, TheAutoPlayQueryClosesAndCancelsAutoPlayOnlyWithAPassword) {
    // Registering the same string gives the same number, so the test and the saver mean the same
    // message.
    const UINT autoPlay = RegisterWindowMessageA("QueryCancelAutoPlay");
    for (DWORD usePassword : {0u, 1u}) {
        SCOPED_TRACE(usePassword);
        TestResetPlatform();
        ResetShellState();
        ResetApp();
        UseFamily("9x");
        RegisterFakePasswordModule();
        Verifier() = FakeVerifier();
        Verifier().answers = {TRUE};
        g_shell.instance = GetModuleHandleA(NULL);
        SetUsePassword(usePassword);
        LRESULT answer = -1;
        // Sent rather than posted, because the answer is what counts: 1 cancels auto-play and 0
        // lets it go on. The saver closes in both cases, after asking the verifier in the second.
        RunFullScreen({Do([&](HWND w) { answer = SendMessageA(w, autoPlay, 0, 0); })});
        EXPECT_EQ(g_shell.autoPlayMessage, RegisterWindowMessageA("QueryCancelAutoPlay"));
        EXPECT_EQ(answer, (LRESULT)usePassword);
        EXPECT_EQ(Verifier().calls, (int)usePassword);
        EXPECT_EQ(App().closedAfterStep, 1);
    }
    (void)autoPlay;
}

}  // namespace
