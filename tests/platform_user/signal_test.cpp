// SIGTERM, SIGINT and SIGHUP to a process running a message loop: its
// windows are asked to close; a second signal sets a two-second deadline.
// Each case runs in a forked child that reports on a pipe what its windows
// were told, one letter per message.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "user_fixture.h"

namespace {

int g_report = -1;

void Report(char c) {
    ssize_t n = write(g_report, &c, 1);
    (void)n;
}

// The 9x saver's check before it closes: the password dialog.
bool PasswordGiven(HWND hwnd) {
    HMODULE cpl = LoadLibraryA("PASSWORD.CPL");
    auto verify = cpl ? (BOOL(WINAPI*)(HWND))(void*)GetProcAddress(cpl, "VerifyScreenSavePwd") : nullptr;
    bool given = verify && verify(hwnd);
    if (cpl) FreeLibrary(cpl);
    return given;
}

// Closes when asked unless its title is "stubborn" (a saver asking for a
// password that is not given) or "locked" (one that asks through the
// password dialog); names itself by its title's first letter.
LRESULT CALLBACK ChildProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    char title[32] = {};
    if (msg == WM_CLOSE || msg == WM_DESTROY) GetWindowTextA(hwnd, title, sizeof title);
    if (msg == WM_CLOSE) {
        Report(title[0]);
        if (strcmp(title, "stubborn") == 0) return 0;
        if (strcmp(title, "locked") == 0 && !PasswordGiven(hwnd)) return 0;
    }
    if (msg == WM_KEYDOWN) PostMessageA(hwnd, WM_CLOSE, 0, 0);
    if (msg == WM_DESTROY && strcmp(title, "dialog") != 0) PostQuitMessage(0);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class Child {
public:
    // setup makes the child's windows; the child then runs a GetMessageA
    // loop, reports 'Q' when it ends and exits with 7.
    explicit Child(const std::function<void()>& setup, bool lingerAfterLoop = false) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            g_report = fds[1];
            TestResetPlatform();
            WNDCLASSA wc{};
            wc.lpfnWndProc = ChildProc;
            wc.lpszClassName = "SignalChild";
            RegisterClassA(&wc);
            setup();
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
            Report('R');  // the loop is running: signals are watched from here on
            while (GetMessageA(&m, nullptr, 0, 0) > 0) {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
            Report('Q');
            if (lingerAfterLoop) sleep(10);
            _exit(7);
        }
        close(fds[1]);
        from_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (from_ >= 0) close(from_);
    }
    // The next letter the child reports ('\0' on end of file).
    char Next() {
        char c = 0;
        return read(from_, &c, 1) == 1 ? c : 0;
    }
    void Signal(int sig) { kill(pid_, sig); }
    // True (with the status) once the child has ended; never blocks.
    bool Ended(int* status) {
        if (pid_ <= 0 || waitpid(pid_, status, WNOHANG) != pid_) return false;
        pid_ = -1;
        return true;
    }
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int from_ = -1;
};

HWND Make(const char* title, DWORD style, DWORD exStyle = 0, HWND parent = nullptr, int w = 320, int h = 240) {
    return CreateWindowExA(exStyle, "SignalChild", title, style, 0, 0, w, h, parent, nullptr, nullptr, nullptr);
}

double Seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

TEST(EndSignals, EachSignalClosesTheFullScreenWindowOrAPreview) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        Child saver([] { Make("full", WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST); });
        ASSERT_EQ(saver.Next(), 'R');
        saver.Signal(sig);
        EXPECT_EQ(saver.Next(), 'f') << sig;
        EXPECT_EQ(saver.Next(), 'Q') << sig;
        int status = saver.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by its own loop, not killed: " << sig;
        EXPECT_EQ(WEXITSTATUS(status), 7);
    }
    Child preview([] {
        HWND host = TestCreateHostWindow(10, 10, 152, 112);
        Make("preview", WS_CHILD | WS_VISIBLE, 0, host, 152, 112);
    });
    ASSERT_EQ(preview.Next(), 'R');
    preview.Signal(SIGTERM);
    EXPECT_EQ(preview.Next(), 'p') << "a preview inside another program's window is ours to close";
    EXPECT_EQ(preview.Next(), 'Q');
    EXPECT_TRUE(WIFEXITED(preview.Wait()));
}

TEST(EndSignals, AModalDialogIsToldAndNeitherHiddenNorDisabledWindowsAre) {
    Child c([] {
        HWND saver = Make("saver", WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST);
        Make("hidden", WS_POPUP);
        Make("dialog", WS_POPUP | WS_VISIBLE, 0, saver, 100, 50);
        EnableWindow(saver, FALSE);  // as a modal dialog holds its owner
    });
    ASSERT_EQ(c.Next(), 'R');
    c.Signal(SIGTERM);
    EXPECT_EQ(c.Next(), 'd');
    // The dialog went; the saver is still disabled and the hidden window is
    // a helper: nothing more arrives before the child is killed.
    usleep(200 * 1000);
    c.Signal(SIGKILL);
    EXPECT_EQ(c.Next(), 0);
}

TEST(EndSignals, ASecondSignalEndsAWindowThatWillNotCloseTwoSecondsLater) {
    Child c([] { Make("stubborn", WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST); });
    ASSERT_EQ(c.Next(), 'R');
    c.Signal(SIGTERM);
    ASSERT_EQ(c.Next(), 's') << "asked; it says no";
    double start = Seconds();
    c.Signal(SIGTERM);
    EXPECT_EQ(c.Next(), 's') << "asked again";
    int status = c.Wait();
    double took = Seconds() - start;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 143);
    EXPECT_GE(took, 1.9);
    EXPECT_LT(took, 5.0);
}

// Offscreen no dialog can be shown, so the password can never be given:
// the first request to end from outside ends the run, with the code of a
// signal for a signal.
TEST(EndSignals, ARunWhoseCheckCannotBeShownEndsOnTheFirstRequest) {
    struct Case {
        const char* request;
        int exitCode;
    } cases[] = {{"SIGTERM", 143}, {"SIGINT", 130}, {"PLONKADE_CLOSE_AFTER", 255}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.request);
        bool byKey = k.exitCode == 255;
        if (byKey) setenv("PLONKADE_CLOSE_AFTER", "2", 1);
        Child c([] {
            HWND w = Make("locked", WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST);
            SetFocus(w);
            SetTimer(w, 1, 10, nullptr);
        });
        unsetenv("PLONKADE_CLOSE_AFTER");
        ASSERT_EQ(c.Next(), 'R');
        if (!byKey) c.Signal(k.exitCode == 143 ? SIGTERM : SIGINT);
        ASSERT_EQ(c.Next(), 'l') << "asked";
        double start = Seconds();
        int status = 0;
        while (!c.Ended(&status) && Seconds() - start < 1.5) usleep(10 * 1000);
        ASSERT_TRUE(WIFEXITED(status)) << "still running, or killed";
        EXPECT_EQ(WEXITSTATUS(status), k.exitCode);
    }
}

TEST(EndSignals, WithNoWindowTheLoopEndsAndAfterItSignalsActAsUsual) {
    Child c([] {}, true);
    ASSERT_EQ(c.Next(), 'R');
    c.Signal(SIGINT);
    EXPECT_EQ(c.Next(), 'Q');
    c.Signal(SIGTERM);
    int status = c.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "the loop ended: the default action is back";
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
