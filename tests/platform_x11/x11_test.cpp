// The x11 backend against a real X server (Xvfb in CI): preview children
// inside another program's window, finding and posting to a second process,
// input injected with XTest, deactivation, what top-level windows tell the
// window manager, and a display that is not there.
// gtest and windows.h before Xlib, whose macros (None, Status) they would trip on.
#include <gtest/gtest.h>
#include <windows.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "display/backend.h"
#include "display/display.h"
#include "testing/platform_testing.h"

namespace {

// A helper program with its standard input and output on pipes.
class Helper {
public:
    // Two pipes: in[] feeds the helper's standard input, out[] carries its standard output back.
    // If a pipe can't be made the object keeps its -1 members, and the destructor then does
    // nothing.
    explicit Helper(const char* path) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // The child drops the test's ends. Holding in[1] itself would keep its standard input
            // from reaching end of file when the test closes to_.
            close(in[1]);
            close(out[0]);
            execl(path, path, (char*)nullptr);
            // Reached when execl fails. _exit skips the exit handlers and stream flushing
            // inherited from the test process; 127 is the shell's code for a command that was not
            // found.
            _exit(127);
        }
        // The helper's ends are closed here too: with out[1] still open in this process, a helper
        // that died would give no end of file, and ReadLine would sit out its whole timeout.
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    // Ends a helper that a failed assertion left running, then reaps it. After Wait() pid_ is -1
    // and this is skipped, which matters because kill(-1, ...) signals every process the user may
    // signal.
    ~Helper() {
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Reads a byte at a time so that nothing after the newline is taken from the pipe. The timeout
    // applies to each byte, not to the line. A timeout or end of file returns what has come so
    // far, so an empty string usually means that the helper said nothing.
    std::string ReadLine(int timeoutMs = 5000) {
        std::string line;
        char c;
        while (true) {
            pollfd p{from_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0 || read(from_, &c, 1) != 1) return line;
            if (c == '\n') return line;
            line += c;
        }
    }
    void Tell(const char* text) {
        ssize_t n = write(to_, text, strlen(text));
        (void)n;
    }
    // Blocks until the helper exits and gives its exit code, or -1 if a signal ended it. Clearing
    // pid_ tells the destructor that the process is already reaped.
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

// The log that Proc fills and the tests search, in order of arrival. It outlives a test, so SetUp
// clears it.
std::vector<MSG>& Got() {
    static std::vector<MSG> got;
    return got;
}

// Sampled by Proc while it handles End, because Shift is already up again by the time the test
// body can look.
bool g_shiftAtEnd = false;

// Logs each message before the default handling, so messages sent from inside DefWindowProcA come
// later in the log. The time and point fields are left zero.
LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MSG m{hwnd, msg, wParam, lParam, 0, {0, 0}};
    Got().push_back(m);
    if (msg == WM_KEYDOWN && wParam == VK_END) g_shiftAtEnd = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class X11Test : public ::testing::Test {
protected:
    // Registration must succeed for each test, so a class left from an earlier test in the same
    // process would fail the assertion; the platform is reset first.
    void SetUp() override {
        setenv("PLONKADE_DISPLAY", "x11", 1);
        TestResetPlatform();
        Got().clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "X11TestClass";
        wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
        ASSERT_TRUE(RegisterClassA(&wc));
    }
    void TearDown() override { TestResetPlatform(); }

    // Runs the queue until pred holds or the time is up.
    bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 3000) {
        // The condition is checked before any pumping, then again after each emptying of the
        // queue. The unsigned subtraction survives a wrap of the tick count: from 0xFFFFFFF0 to
        // 0x10 is 32 ms.
        DWORD start = GetTickCount();
        while (!pred()) {
            if (GetTickCount() - start > (DWORD)timeoutMs) return false;
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
                // Makes the WM_CHAR that follows a WM_KEYDOWN; the injected input test waits for
                // one.
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
            Sleep(5);
        }
        return true;
    }
    // A null hwnd matches a message to any window. The search covers what was logged since the
    // last clear.
    bool Saw(UINT msg, HWND hwnd = nullptr) {
        for (auto& m : Got())
            if (m.message == msg && (!hwnd || m.hwnd == hwnd)) return true;
        return false;
    }
    // The pointer goes into the log's vector, so it is good only until Proc logs another message
    // or the log is cleared: don't pump while holding it. Null when there is no such message.
    const MSG* First(UINT msg) {
        for (auto& m : Got())
            if (m.message == msg) return &m;
        return nullptr;
    }
};

TEST_F(X11Test, PreviewChildInsideAnotherProgramsWindowEndsWithIt) {
    Helper host(HOST_HELPER);
    // The host prints the id after mapping its window and syncing, so once the line is here the
    // server knows the window.
    std::string id = host.ReadLine();
    ASSERT_FALSE(id.empty());
    // In this backend the X window id and the HWND are the same number, which is how a window of a
    // foreign program can be named.
    HWND hostWnd = (HWND)(uintptr_t)strtoul(id.c_str(), nullptr, 10);
    ASSERT_TRUE(IsWindow(hostWnd));
    RECT r;
    ASSERT_TRUE(GetClientRect(hostWnd, &r));
    // The size the host gave XCreateSimpleWindow. A client rectangle starts at 0,0, so right and
    // bottom are the width and height used for the child.
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.bottom, 200);
    HWND kid = CreateWindowExA(0, "X11TestClass", "Preview", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, r.right,
                               r.bottom, hostWnd, nullptr, nullptr, nullptr);
    ASSERT_TRUE(kid);
    EXPECT_EQ(GetParent(kid), hostWnd);
    // The same screen point for both client origins shows that the child sits at the host's
    // corner.
    POINT a{0, 0}, b{0, 0};
    ClientToScreen(kid, &a);
    ClientToScreen(hostWnd, &b);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_TRUE(PumpUntil([&] { return Saw(WM_PAINT, kid); }));
    EXPECT_TRUE(PostMessageA(hostWnd, WM_CONTEXTMENU, (WPARAM)hostWnd, 0)) << "dropped, reported as posted";

    // Any input ends the host's loop, and it destroys its window. X destroys subwindows along with
    // their parent, so the child goes without a DestroyWindow here, and its window procedure must
    // still hear of it. Waiting for the exit first makes sure the destruction has reached the
    // server.
    host.Tell("quit\n");
    EXPECT_EQ(host.Wait(), 0);
    EXPECT_TRUE(PumpUntil([&] { return Saw(WM_NCDESTROY, kid); }));
    EXPECT_FALSE(IsWindow(kid));
    EXPECT_FALSE(IsWindow(hostWnd));
    EXPECT_FALSE(IsWindow((HWND)(uintptr_t)0x7FFFFFF));
}

TEST_F(X11Test, FindsAndPostsToAWindowOfAnotherProcess) {
    Helper peer(PEER_HELPER);
    std::string id = peer.ReadLine();
    ASSERT_FALSE(id.empty());
    HWND peerWnd = (HWND)(uintptr_t)strtoul(id.c_str(), nullptr, 10);
    HWND found = nullptr;
    // Up to 100 tries, 10 ms apart, about a second in all. The changed case is deliberate: the
    // peer registers "PlonkadePeer" and "Peer Window", and FindWindow ignores case in both.
    for (int i = 0; i < 100 && !found; ++i, Sleep(10)) found = FindWindowA("plonkadepeer", "PEER WINDOW");
    EXPECT_EQ(found, peerWnd);
    // Class and title must both match; the right class alone is not enough.
    EXPECT_EQ(FindWindowA("PlonkadePeer", "Another Title"), nullptr);
    EXPECT_TRUE(IsWindow(peerWnd));
    // The negative lParam checks that the sign survives the trip between processes. The peer
    // prints both values and quits with 0; had its timer ended it instead, the line would be
    // missing.
    ASSERT_TRUE(PostMessageA(peerWnd, WM_USER + 7, 5, -3));
    EXPECT_EQ(peer.ReadLine(), "got 5 -3");
    EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(X11Test, InjectedInputReachesTheFullScreenWindow) {
    HWND h = CreateWindowExA(WS_EX_TOPMOST, "X11TestClass", "Screen Saver", WS_POPUP | WS_VISIBLE, 0, 0,
                             GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_TRUE(h);
    SetForegroundWindow(h);
    SetCursor(nullptr);
    // Painting shows that the window is up. Input injected earlier could go to whatever was under
    // the pointer or had the focus.
    ASSERT_TRUE(PumpUntil([&] { return Saw(WM_PAINT, h); }));

    // A connection of its own, so the events come to the backend through the server as a user's
    // would.
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_TRUE(dpy);
    // Screen -1 means the one the pointer is on. The window starts at 0,0 and has no frame, so
    // these screen coordinates come back unchanged in lParam.
    XTestFakeMotionEvent(dpy, -1, 100, 120, 0);
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, XK_a), True, 0);
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, XK_a), False, 0);
    XTestFakeButtonEvent(dpy, 1, True, 0);
    XTestFakeButtonEvent(dpy, 1, False, 0);
    // X reports the wheel as buttons: 4 is one notch up, expected below as +120 in the high word
    // of wParam.
    XTestFakeButtonEvent(dpy, 4, True, 0);
    XTestFakeButtonEvent(dpy, 4, False, 0);
    // Sends the buffered requests and waits until the server has handled them; otherwise they
    // could stay in Xlib's buffer while the test pumps.
    XSync(dpy, False);
    EXPECT_TRUE(PumpUntil([&] { return Saw(WM_KEYDOWN) && Saw(WM_LBUTTONDOWN) && Saw(WM_MOUSEWHEEL) && Saw(WM_CHAR); }));
    const MSG* key = First(WM_KEYDOWN);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->wParam, (WPARAM)'A');
    EXPECT_EQ(key->hwnd, h);
    // The key message carries the virtual key, 'A' whatever the Shift state, and the character
    // message carries what was typed, 'a'.
    EXPECT_EQ(First(WM_CHAR)->wParam, (WPARAM)'a');
    const MSG* move = First(WM_MOUSEMOVE);
    ASSERT_TRUE(move);
    EXPECT_EQ(GET_X_LPARAM(move->lParam), 100);
    EXPECT_EQ(GET_Y_LPARAM(move->lParam), 120);
    EXPECT_EQ(GET_X_LPARAM(First(WM_LBUTTONDOWN)->lParam), 100);
    // The delta is signed, hence the cast: a notch down would be 0xFF88, which reads as -120 only
    // as a short.
    EXPECT_EQ((short)HIWORD(First(WM_MOUSEWHEEL)->wParam), 120);
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 100);

    // Another client cannot take the keyboard while the saver holds it.
    Window root = DefaultRootWindow(dpy);
    EXPECT_EQ(XGrabKeyboard(dpy, root, False, GrabModeAsync, GrabModeAsync, CurrentTime), AlreadyGrabbed);
    DestroyWindow(h);
    XSync(dpy, False);
    // XSync orders only this connection's requests. The release travels on the backend's
    // connection, so it is given a moment to arrive.
    Sleep(20);
    EXPECT_EQ(XGrabKeyboard(dpy, root, False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess)
        << "released with the window";
    // This grab is the test's own and would keep the keyboard from other clients.
    XUngrabKeyboard(dpy, CurrentTime);
    XCloseDisplay(dpy);
}

// Another client holds the keyboard and pointer when the full-screen window
// comes up; once it lets go, the saver takes both, and no client (the one
// that let go, or a third) can grab them while the window is up.
TEST_F(X11Test, AGrabHeldByAnotherClientAtStartIsTakenOnceItLetsGo) {
    Display* holder = XOpenDisplay(nullptr);
    Display* third = XOpenDisplay(nullptr);
    ASSERT_TRUE(holder && third);
    auto grabKeyboard = [](Display* d) {
        return XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    };
    auto grabPointer = [](Display* d) {
        return XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                            CurrentTime);
    };
    ASSERT_EQ(grabKeyboard(holder), GrabSuccess);
    ASSERT_EQ(grabPointer(holder), GrabSuccess);
    XSync(holder, False);

    testing::internal::CaptureStderr();
    HWND h = CreateWindowExA(WS_EX_TOPMOST, "X11TestClass", "Screen Saver", WS_POPUP | WS_VISIBLE, 0, 0,
                             GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_TRUE(h);
    PumpUntil([] { return false; }, 300);  // the saver runs on without the grab
    EXPECT_EQ(grabKeyboard(third), AlreadyGrabbed) << "still the holder's";

    XUngrabKeyboard(holder, CurrentTime);
    XUngrabPointer(holder, CurrentTime);
    XSync(holder, False);
    PumpUntil([] { return false; }, 400);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("could not grab the keyboard and pointer"), std::string::npos) << said;
    EXPECT_NE(said.find("grabbed now"), std::string::npos) << said;

    for (Display* d : {holder, third}) {
        EXPECT_EQ(grabKeyboard(d), AlreadyGrabbed);
        EXPECT_EQ(grabPointer(d), AlreadyGrabbed);
    }
    XTestFakeKeyEvent(third, XKeysymToKeycode(third, XK_a), True, 0);
    XTestFakeKeyEvent(third, XKeysymToKeycode(third, XK_a), False, 0);
    XSync(third, False);
    EXPECT_TRUE(PumpUntil([&] { return Saw(WM_KEYDOWN, h); })) << "input reaches the saver";

    DestroyWindow(h);
    XSync(third, False);
    Sleep(20);
    EXPECT_EQ(grabKeyboard(third), GrabSuccess) << "released with the window";
    XUngrabKeyboard(third, CurrentTime);
    XCloseDisplay(third);
    XCloseDisplay(holder);
}

// Frames in both formats, more of them than there are presentation images,
// reach the window in order (the last one is what the server shows).
TEST_F(X11Test, PresentedFramesOfBothFormatsReachTheWindow) {
    HWND h = CreateWindowExA(WS_EX_TOPMOST, "X11TestClass", "Screen Saver", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(h);
    ASSERT_TRUE(PumpUntil([&] { return Saw(WM_PAINT, h); }));
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_TRUE(dpy);
    // Fetches the window's contents from the server again and again until they match or PumpUntil
    // gives up. It samples a grid of 7 rows by 13 columns and masks off the top byte, which holds
    // no color.
    auto shows = [&](uint32_t want) {
        return PumpUntil([&] {
            XImage* image = XGetImage(dpy, (Window)(uintptr_t)h, 0, 0, 64, 48, AllPlanes, ZPixmap);
            if (!image) return false;
            bool all = true;
            for (int y = 0; y < 48 && all; y += 7)
                for (int x = 0; x < 64 && all; x += 5) all = (XGetPixel(image, x, y) & 0xFFFFFF) == want;
            XDestroyImage(image);
            return all;
        });
    };
    const uint64_t id = (uint64_t)(uintptr_t)h;
    // Full-scale values check the widening to 8 bits: 0xF800 has all five red bits set, and 31
    // must become 0xFF, where a plain shift would give 0xF8.
    std::vector<uint16_t> red565(64 * 48, 0xF800), white565(64 * 48, 0xFFFF);
    std::vector<uint32_t> green(64 * 48, 0x0000FF00), blue(64 * 48, 0x000000FF);
    // The formats alternate, so each frame after the first switches from one to the other.
    const struct {
        bool wide;
        const void* pixels;
        uint32_t shown;
    } frames[] = {{false, red565.data(), 0xFF0000}, {true, green.data(), 0x00FF00},
                  {false, white565.data(), 0xFFFFFF}, {true, blue.data(), 0x0000FF}, {false, red565.data(), 0xFF0000}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.shown);
        // The last argument is the length of a row in bytes: 256 for 32-bit pixels, 128 for 16-bit
        // ones.
        if (f.wide) display::PresentToWindow(id, 0, 0, 64, 48, (const uint32_t*)f.pixels, 64 * 4);
        else display::PresentToWindow565(id, 0, 0, 64, 48, (const uint16_t*)f.pixels, 64 * 2);
        EXPECT_TRUE(shows(f.shown));
    }
    // Back to back, then only the last one counts.
    for (const auto& f : frames) {
        if (f.wide) display::PresentToWindow(id, 0, 0, 64, 48, (const uint32_t*)f.pixels, 64 * 4);
        else display::PresentToWindow565(id, 0, 0, 64, 48, (const uint16_t*)f.pixels, 64 * 2);
    }
    EXPECT_TRUE(shows(0xFF0000));
    XCloseDisplay(dpy);
    DestroyWindow(h);
}

TEST_F(X11Test, FocusLeavingForAnotherProgramDeactivatesButOurOwnWindowDoesNot) {
    HWND a = CreateWindowExA(0, "X11TestClass", "A", WS_OVERLAPPED | WS_VISIBLE, 10, 10, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
    HWND b = CreateWindowExA(0, "X11TestClass", "B", WS_OVERLAPPED | WS_VISIBLE, 150, 10, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_TRUE(a && b);
    SetForegroundWindow(a);
    // The condition can't hold, so this simply runs the queue for 150 ms. The check below is for a
    // message that must not come, and it needs time to show up if it would.
    PumpUntil([] { return false; }, 150);
    SetForegroundWindow(b);
    PumpUntil([] { return false; }, 150);
    for (auto& m : Got()) EXPECT_FALSE(m.message == WM_ACTIVATEAPP && m.wParam == FALSE) << "moved between our windows";

    Helper host(HOST_HELPER);
    std::string id = host.ReadLine();
    ASSERT_FALSE(id.empty());
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_TRUE(dpy);
    Window other = (Window)strtoul(id.c_str(), nullptr, 10);
    // X answers XSetInputFocus on a window that isn't viewable with an error, and Xlib's default
    // handler ends the process. This waits up to about half a second for the host's window.
    for (int i = 0; i < 50; ++i, Sleep(10)) {
        XWindowAttributes at;
        if (XGetWindowAttributes(dpy, other, &at) && at.map_state == IsViewable) break;
    }
    // The focus is moved from outside the backend, which has to learn of it from the server's
    // events.
    XSetInputFocus(dpy, other, RevertToParent, CurrentTime);
    XSync(dpy, False);
    EXPECT_TRUE(PumpUntil([&] {
        for (auto& m : Got())
            if (m.message == WM_ACTIVATEAPP && m.wParam == FALSE) return true;
        return false;
    }));
    XCloseDisplay(dpy);
}

// Under a full-screen window's grab, focus set to nobody (None, PointerRoot,
// the root: Xwayland's window manager does that to a window the compositor
// did not focus) or to another window of ours is not lost to another
// program; focus given to another program's window is, straight from ours
// or after a stay with nobody. Another client's brief grab of the keyboard
// (NotifyGrab, then NotifyUngrab) loses nothing either.
TEST_F(X11Test, OnlyFocusInAnotherProgramsWindowDeactivates) {
    Helper host(HOST_HELPER);
    std::string id = host.ReadLine();
    ASSERT_FALSE(id.empty());
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_TRUE(dpy);
    const Window root = DefaultRootWindow(dpy), other = (Window)strtoul(id.c_str(), nullptr, 10);
    for (int i = 0; i < 50; ++i, Sleep(10)) {
        XWindowAttributes at;
        if (XGetWindowAttributes(dpy, other, &at) && at.map_state == IsViewable) break;
    }
    auto deactivated = [] {
        for (auto& m : Got())
            if (m.message == WM_ACTIVATEAPP && m.wParam == FALSE) return true;
        return false;
    };
    const Window kOurOther = 1;  // stands for the second window of ours
    const struct {
        const char* what;
        std::vector<Window> focus;  // given in turn by another client
        bool lost;
    } cases[] = {
        {"None", {None}, false},
        {"PointerRoot", {PointerRoot}, false},
        {"the root", {root}, false},
        {"another window of ours", {kOurOther}, false},
        {"another program's window", {other}, true},
        {"another program's window after None", {None, other}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HWND h = CreateWindowExA(WS_EX_TOPMOST, "X11TestClass", "Screen Saver", WS_POPUP | WS_VISIBLE, 0, 0,
                                 GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                                 nullptr, nullptr);
        HWND mine = CreateWindowExA(0, "X11TestClass", "Mine", WS_OVERLAPPED | WS_VISIBLE, 10, 10, 50, 50, h,
                                    nullptr, nullptr, nullptr);
        ASSERT_TRUE(h && mine);
        SetForegroundWindow(h);
        ASSERT_TRUE(PumpUntil([&] { return Saw(WM_PAINT, h) && Saw(WM_PAINT, mine); }));
        Got().clear();
        for (Window f : c.focus) {
            XSetInputFocus(dpy, f == kOurOther ? (Window)(uintptr_t)mine : f, RevertToNone, CurrentTime);
            XSync(dpy, False);
            PumpUntil([] { return false; }, 100);
        }
        if (c.lost) EXPECT_TRUE(PumpUntil(deactivated));
        else EXPECT_FALSE(PumpUntil(deactivated, 300));
        DestroyWindow(mine);
        DestroyWindow(h);
        PumpUntil([] { return false; }, 50);
    }

    HWND a = CreateWindowExA(0, "X11TestClass", "A", WS_OVERLAPPED | WS_VISIBLE, 10, 10, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_TRUE(a);
    SetForegroundWindow(a);
    ASSERT_TRUE(PumpUntil([&] { return Saw(WM_PAINT, a); }));
    XSetInputFocus(dpy, (Window)(uintptr_t)a, RevertToParent, CurrentTime);
    XSync(dpy, False);
    PumpUntil([] { return false; }, 100);
    Got().clear();
    ASSERT_EQ(XGrabKeyboard(dpy, root, False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XSync(dpy, False);
    PumpUntil([] { return false; }, 100);
    XUngrabKeyboard(dpy, CurrentTime);
    XSync(dpy, False);
    EXPECT_FALSE(PumpUntil(deactivated, 300)) << "another client's grab";
    XCloseDisplay(dpy);
}

// No window manager runs on the test server: the focus a click gives is
// ours to set, and Shift by either key reads as Shift.
TEST_F(X11Test, AClickActivatesAndFocusesOurWindowAndShiftComesBySide) {
    // A covers x from 10 to 110 and B starts at 200, so the click at 50,50 can hit only A.
    HWND a = CreateWindowExA(0, "X11TestClass", "A", WS_OVERLAPPED | WS_VISIBLE, 10, 10, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
    HWND b = CreateWindowExA(0, "X11TestClass", "B", WS_OVERLAPPED | WS_VISIBLE, 200, 10, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_TRUE(a && b);
    SetForegroundWindow(b);
    ASSERT_TRUE(PumpUntil([&] { return Saw(WM_PAINT, a) && Saw(WM_PAINT, b); }));
    ASSERT_EQ(GetForegroundWindow(), b);
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_TRUE(dpy);
    // Drops the messages from creation and activation, so those found below come from the click.
    Got().clear();
    XTestFakeMotionEvent(dpy, -1, 50, 50, 0);
    XTestFakeButtonEvent(dpy, 1, True, 0);
    XTestFakeButtonEvent(dpy, 1, False, 0);
    XSync(dpy, False);
    // The button's release is injected last, so once it is logged the earlier messages are there
    // and can be checked without more pumping.
    EXPECT_TRUE(PumpUntil([&] { return Saw(WM_LBUTTONUP, a); }));
    EXPECT_TRUE(Saw(WM_MOUSEACTIVATE, a));
    EXPECT_TRUE(Saw(WM_LBUTTONDOWN, a));
    EXPECT_EQ(GetForegroundWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    Window focus = 0;
    int revert;
    XSync(dpy, False);
    // Asks the server itself, where GetFocus above asked the backend.
    XGetInputFocus(dpy, &focus, &revert);
    EXPECT_EQ((HWND)(uintptr_t)focus, a) << "the server's focus follows";

    Got().clear();
    g_shiftAtEnd = false;
    // The right key is used on purpose: its message must carry VK_SHIFT, not VK_RSHIFT.
    KeyCode shiftR = XKeysymToKeycode(dpy, XK_Shift_R), end = XKeysymToKeycode(dpy, XK_End);
    XTestFakeKeyEvent(dpy, shiftR, True, 0);
    XTestFakeKeyEvent(dpy, end, True, 0);
    XTestFakeKeyEvent(dpy, end, False, 0);
    XTestFakeKeyEvent(dpy, shiftR, False, 0);
    XSync(dpy, False);
    // Shift's release is the last event, so by now End has been handled and the key state should
    // be back to up.
    EXPECT_TRUE(PumpUntil([&] {
        for (auto& m : Got())
            if (m.message == WM_KEYUP && m.wParam == VK_SHIFT) return true;
        return false;
    }));
    const MSG* first = First(WM_KEYDOWN);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->wParam, (WPARAM)VK_SHIFT);
    EXPECT_TRUE(g_shiftAtEnd) << "End was handled with Shift down";
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
    EXPECT_FALSE(GetKeyState(VK_RSHIFT) & 0x8000);
    XCloseDisplay(dpy);
}

TEST_F(X11Test, InputMethodModuleIsThereOnlyWithAnInputMethod) {
    HWND h = CreateWindowExA(0, "X11TestClass", "IM", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_TRUE(h);
    HMODULE imm = GetModuleHandleA("imm32");
    if (!imm) GTEST_SKIP() << "the X server offers no input method";
    typedef HIMC(WINAPI * AssociateProc)(HWND, HIMC);
    auto associate = (AssociateProc)(void*)GetProcAddress(imm, "ImmAssociateContext");
    ASSERT_TRUE(associate);
    HIMC old = associate(h, nullptr);
    EXPECT_TRUE(old);
    EXPECT_EQ(associate(h, old), nullptr);
    EXPECT_EQ(associate(h, old), old);
}

// A property of 32-bit items as longs (Xlib's format-32 layout); empty when absent.
std::vector<long> LongsProperty(Display* dpy, Window w, const char* name, Atom type) {
    Atom got;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 64, False, type, &got, &format, &count, &after,
                           &data) == Success &&
        data && format == 32)
        out.assign((long*)data, (long*)data + count);
    if (data) XFree(data);
    return out;
}

std::string TextProperty(Display* dpy, Window w, const char* name, const char* type) {
    Atom got;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1024, False, XInternAtom(dpy, type, False), &got,
                           &format, &count, &after, &data) == Success &&
        data && format == 8)
        out.assign((const char*)data, count);
    if (data) XFree(data);
    return out;
}

// Every top-level window names its process and host and carries its title in
// UTF-8 too; a managed one offers the window manager only what its styles
// allow (a dialog without a sizing border keeps its size, and is typed as a
// dialog).
TEST_F(X11Test, TopLevelWindowsTellTheWindowManagerTheirOwnerAndWhatTheirStylesAllow) {
    constexpr long kResize = 2, kMove = 4, kMinimize = 8, kMaximize = 16, kClose = 32;
    struct Case {
        const char* name;
        DWORD style, exStyle;
        bool fullScreen, fixed, dialog;
        long functions;  // the Motif functions offered (full screen: none asked)
    };
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    const Case cases[] = {
        {"fixed dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, WS_EX_DLGMODALFRAME, false, true, true,
         kMove | kClose},
        {"sizable dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, WS_EX_DLGMODALFRAME, false, false, true,
         kMove | kClose | kResize},
        {"main window", WS_OVERLAPPEDWINDOW, 0, false, false, false, kMove | kClose | kResize | kMinimize | kMaximize},
        {"full screen", WS_POPUP, WS_EX_TOPMOST, true, false, false, 0},
    };
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_TRUE(dpy);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int w = c.fullScreen ? cx : 230, h = c.fullScreen ? cy : 140;
        HWND hwnd = CreateWindowExA(c.exStyle, "X11TestClass", "Configuraci\xf3n", c.style | WS_VISIBLE, 0, 0, w, h,
                                    nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(hwnd);
        Window x = (Window)(uintptr_t)hwnd;
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(dpy, x, &a));
        EXPECT_EQ(a.override_redirect != 0, c.fullScreen);

        EXPECT_EQ(LongsProperty(dpy, x, "_NET_WM_PID", XA_CARDINAL), std::vector<long>{(long)getpid()});
        EXPECT_EQ(TextProperty(dpy, x, "WM_CLIENT_MACHINE", "STRING"), host);
        EXPECT_EQ(TextProperty(dpy, x, "_NET_WM_NAME", "UTF8_STRING"), "Configuraci\xc3\xb3n");
        EXPECT_EQ(TextProperty(dpy, x, "WM_NAME", "STRING"), "Configuraci\xf3n");
        if (c.fullScreen) {
            DestroyWindow(hwnd);
            continue;
        }

        XSizeHints size{};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(dpy, x, &size, &supplied));
        EXPECT_EQ((size.flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize), c.fixed);
        if (c.fixed) {
            EXPECT_EQ(size.min_width, w);
            EXPECT_EQ(size.max_width, w);
            EXPECT_EQ(size.min_height, h);
            EXPECT_EQ(size.max_height, h);
        }
        std::vector<long> motif = LongsProperty(dpy, x, "_MOTIF_WM_HINTS", AnyPropertyType);
        ASSERT_EQ(motif.size(), 5u);
        EXPECT_TRUE(motif[0] & 1) << "functions given";
        EXPECT_EQ(motif[1], c.functions);
        std::vector<long> type = LongsProperty(dpy, x, "_NET_WM_WINDOW_TYPE", XA_ATOM);
        EXPECT_EQ(type == std::vector<long>{(long)XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False)}, c.dialog);
        DestroyWindow(hwnd);
    }
    XCloseDisplay(dpy);
}

// Runs body in a child process whose standard error is collected; body
// ends the child itself (_exit). Returns the child's wait status.
int RunInChild(const std::function<void()>& body, std::string* err) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 2);
        body();
        _exit(99);
    }
    close(fds[1]);
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) err->append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(X11NoServer, OneClearLineAndCallsFailGracefully) {
    std::string text;
    const int status = RunInChild([] {
        setenv("DISPLAY", ":987", 1);
        setenv("PLONKADE_DISPLAY", "x11", 1);
        TestResetPlatform();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "C";
        RegisterClassA(&wc);
        bool ok = CreateWindowExA(0, "C", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr) ==
                  nullptr;
        ok = ok && GetDC(nullptr) == nullptr && !IsWindow((HWND)1) && FindWindowA("C", nullptr) == nullptr;
        DEVMODEA dm{};
        dm.dmSize = sizeof dm;
        ok = ok && !EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &dm);
        MSG m;
        ok = ok && !PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
        _exit(ok ? 0 : 1);
    }, &text);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(text.find(":987"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

// The server goes while the program only writes to it, also from another
// writer on the same connection (EGL's, which knows nothing of Xlib's
// checks): that must end the process as a lost connection, with 255 and
// one line, not kill it with SIGPIPE.
TEST(X11ServerGone, AWriteToAServerThatWentEndsAsALostConnection) {
    std::string text;
    const int status = RunInChild([] {
        int shown[2];
        if (pipe(shown) != 0) _exit(2);
        pid_t server = fork();
        if (server == 0) {
            dup2(shown[1], 3);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "320x240x24", "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        close(shown[1]);
        char number[16] = {};
        ssize_t got = read(shown[0], number, sizeof number - 1);
        if (got <= 0) _exit(3);
        number[strcspn(number, "\n")] = 0;
        setenv("DISPLAY", (std::string(":") + number).c_str(), 1);
        setenv("PLONKADE_DISPLAY", "x11", 1);
        TestResetPlatform();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "C";
        RegisterClassA(&wc);
        HWND w = CreateWindowExA(0, "C", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        const display::Backend* b = display::Active();
        ::Display* dpy = b && b->glNativeDisplay ? static_cast<::Display*>(b->glNativeDisplay()) : nullptr;
        if (!w || !dpy || !b->flush) _exit(4);
        b->flush();
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        char bytes[4096] = {};
        for (int i = 0; i < 64; ++i)
            if (write(ConnectionNumber(dpy), bytes, sizeof bytes) < 0) break;
        for (int i = 0; i < 100000; ++i) {
            b->fillRect((display::WindowId)(uintptr_t)w, 0, 0, 10, 10, 0);
            if (i % 100 == 0) b->flush();
        }
        _exit(5);
    }, &text);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(text, "plonkade: lost the connection to the X display\n");
}

}  // namespace
