// SIGTERM, SIGINT and SIGHUP while a message loop runs: a request to end,
// not a death in the middle of a frame.
//
// The handler only counts and writes one byte to a self-pipe; the message
// queue takes the count when it next looks (every retrieval, and its wait
// watches the pipe, so a loop blocked in GetMessageA wakes at once) and
// asks the program's windows to close, as a person closing them would.
// Nothing is bypassed that way: a saver that must check a password before
// it closes still checks it; only a close that waits for a dialog the
// display cannot show (offscreen) would never come, so the first signal
// ends such a run at once (the queue's EndIfDialogWasNeededToEnd). What a
// second signal adds is a deadline: if the process is still there two
// seconds after it, it ends with 128 + the signal's number (143 for
// SIGTERM), as a shell reports a process the signal killed. Whoever can send the signal could kill the process
// outright anyway; the grace period only lets a clean close happen first.
//
// The handlers are the process's, not the platform root's: they stay
// across TestResetPlatform and are put back as they were when a loop takes
// WM_QUIT (the program is ending on its own; it may then be killed as any
// program is).
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "kernel/platform_internal.h"

namespace platform {

namespace {

const int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
bool g_watching = false;
struct sigaction g_previous[3];
volatile sig_atomic_t g_received = 0;  // signals since the process began watching
volatile sig_atomic_t g_lastSignal = 0;
volatile sig_atomic_t g_exitCode = 0;
sig_atomic_t g_taken = 0;

void OnDeadline(int) { _exit(g_exitCode ? g_exitCode : 143); }

// The byte goes before the count: a byte left in the pipe always belongs
// to a count the queue has not taken yet, so the wait never spins on it.
void OnEndSignal(int sig) {
    int saved = errno;
    char c = (char)sig;
    ssize_t n = write(g_pipe[1], &c, 1);  // a full pipe already says enough
    (void)n;
    g_lastSignal = sig;
    g_received = g_received + 1;
    if (g_received == 2) {
        g_exitCode = 128 + sig;
        alarm(2);
    }
    errno = saved;
}

bool MakePipe() {
    if (pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    return true;
}

// A forked child gets a pipe and a count of its own: signals to one process
// must not wake (or be taken by) the other.
void AfterForkInChild() {
    if (g_pipe[0] >= 0) {
        close(g_pipe[0]);
        close(g_pipe[1]);
    }
    MakePipe();
    g_received = 0;
    g_taken = 0;
    g_lastSignal = 0;
    g_exitCode = 0;
}

bool OpenPipe() {
    if (g_pipe[0] >= 0) return true;
    if (!MakePipe()) return false;
    pthread_atfork(nullptr, nullptr, AfterForkInChild);
    return true;
}

}  // namespace

void WatchEndSignals() {
    if (g_watching || !OpenPipe()) return;
    g_watching = true;
    struct sigaction deadline {};
    deadline.sa_handler = OnDeadline;
    sigemptyset(&deadline.sa_mask);
    sigaction(SIGALRM, &deadline, nullptr);
    struct sigaction a {};
    a.sa_handler = OnEndSignal;
    sigemptyset(&a.sa_mask);
    for (int sig : kSignals) sigaddset(&a.sa_mask, sig);
    a.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &a, &g_previous[i]);
}

void UnwatchEndSignals() {
    if (!g_watching) return;
    g_watching = false;
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    // A deadline already running stays: the process is still to end by then.
}

int EndSignalFd() { return g_watching ? g_pipe[0] : -1; }

bool EndSignalPending() { return g_taken != g_received; }

int TakeEndSignal() {
    if (g_taken == g_received) return 0;
    g_taken = g_received;
    char buf[64];
    while (read(g_pipe[0], buf, sizeof buf) > 0) {
    }
    return g_lastSignal;
}

}  // namespace platform
