// plonkade-xscreensaver: runs the saver as an XScreenSaver hack.
//
// XScreenSaver owns the screen, the input grab and the lock; a hack only
// draws into the window it is given and is ended with SIGTERM when the
// screen unblanks. The saver's own command line knows nothing of that, so
// this program translates (hack_args.h) and then supervises one child:
//
// - The saver runs as a child process, not by exec: XScreenSaver signals
//   the pid it started, and a supervisor can make sure the saver is really
//   gone before it answers. SIGTERM, SIGINT and SIGHUP are forwarded; a
//   child that is still there after a grace period is killed. Ending on a
//   forwarded signal is a normal end and exits 0.
// - Signals are blocked from before the fork until the child's pid is
//   known, so one that arrives early is forwarded, not lost.
// - The child asks the kernel for SIGKILL when this process dies, so even a
//   supervisor killed outright leaves no saver drawing behind it.
// - Otherwise the child's exit code is passed on (the saver's -1 reads 255).
//
// The saver is PLONKADE_BIN when set, else "plonkade" next to this program,
// else "plonkade" on PATH. Settings given as options reach it through a
// private copy of the hive (hack_settings.h).
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hack_args.h"
#include "hack_config.h"
#include "hack_settings.h"

namespace {

const char kHackName[] = "plonkade-xscreensaver";
// "GL:" has XScreenSaver give the window a GL visual; the quoted name is
// what xscreensaver-settings lists the hack as.
const char kProgramsEntry[] = "GL: \"Plonkade\"  plonkade-xscreensaver --root";
const int kGraceMs = 2000;

volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_signal = 0;

void ForwardSignal(int sig) {
    g_signal = sig;
    if (g_child > 0) kill(g_child, sig);
}

void PrintHelp() {
    printf(
        "usage: %s [--root | --window-id ID] [--display DISPLAY]\n"
        "           [--balls N] [--view static|panning] [--device hardware|software]\n"
        "           [--mode desktop|640x480]\n"
        "       %s --install-xscreensaver | --uninstall-xscreensaver\n"
        "       %s --help | --version\n"
        "\n"
        "Runs the Plonkade screen saver as an XScreenSaver hack.\n"
        "\n"
        "  --window-id ID   draw inside the X window ID (decimal or 0x hex)\n"
        "  --root           draw on the whole screen (the default)\n"
        "  --display D      the X display to use\n"
        "  --balls N        the number of balls, 0 to %d\n"
        "  --view V         static (the court turns slowly) or panning (the camera\n"
        "                   follows the first ball)\n"
        "  --device D       hardware (the 3D hardware if there is one) or software\n"
        "  --mode M         desktop (the desktop's own mode) or 640x480 (at 16 bits)\n"
        "  --install-xscreensaver\n"
        "                   add this to the programs list in ~/.xscreensaver:\n"
        "                   %s\n"
        "  --uninstall-xscreensaver\n"
        "                   take it out again (run it before removing the package)\n"
        "  --help           this text\n"
        "  --version        the version\n"
        "\n"
        "--balls, --view, --device and --mode override the settings made with\n"
        "\"plonkade /c\" for this run only; without them the saver runs on those.\n"
        "When XSCREENSAVER_WINDOW is set (XScreenSaver sets it), the saver draws\n"
        "inside that window whatever the options say. Options may be given with one\n"
        "dash or two; the standard hack options -install, -visual, -mono, -fps and\n"
        "-sync are accepted and ignored. The saver program is $PLONKADE_BIN, else\n"
        "plonkade next to this program, else plonkade on PATH. See\n"
        "plonkade-xscreensaver(6).\n",
        kHackName, kHackName, kHackName, kMaxBalls, kProgramsEntry);
}

std::string SaverPath() {
    const char* bin = getenv("PLONKADE_BIN");
    if (bin && *bin) return bin;
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = 0;
        std::string path(self);
        path = path.substr(0, path.find_last_of('/') + 1) + "plonkade";
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "plonkade";
}

int EditXScreenSaverFile(bool install) {
    const char* home = getenv("HOME");
    if (!home || !*home) {
        fprintf(stderr, "%s: HOME is not set; cannot find ~/.xscreensaver\n", kHackName);
        return 1;
    }
    std::string path = std::string(home) + "/.xscreensaver", message;
    int status = install ? InstallProgramEntry(path, kHackName, kProgramsEntry, &message)
                         : UninstallProgramEntry(path, kHackName, &message);
    fprintf(status == 0 ? stdout : stderr, "%s: %s\n", kHackName, message.c_str());
    return status;
}

void SleepMs(int ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Waits for the child; after a forwarded signal, for at most the grace period.
int WaitForChild(pid_t child, int* status) {
    int waitedMs = 0;
    for (;;) {
        pid_t r = waitpid(child, status, g_signal ? WNOHANG : 0);
        if (r == child) return 0;
        if (r < 0 && errno != EINTR) return -1;
        if (r == 0 || (r < 0 && g_signal)) {
            if (waitedMs >= kGraceMs) {
                kill(child, SIGKILL);
                while (waitpid(child, status, 0) < 0 && errno == EINTR) {
                }
                return 0;
            }
            SleepMs(10);
            waitedMs += 10;
        }
    }
}

int RunSaver(const HackCommand& command, const std::string& hive) {
    std::string path = SaverPath();
    std::vector<std::string> args = SaverArguments(command);
    std::vector<char*> argv;
    argv.push_back(path.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    struct sigaction action = {};
    action.sa_handler = ForwardSignal;
    sigemptyset(&action.sa_mask);
    const int forwarded[] = {SIGTERM, SIGINT, SIGHUP};
    sigset_t block, previous;
    sigemptyset(&block);
    for (int sig : forwarded) {
        sigaction(sig, &action, nullptr);
        sigaddset(&block, sig);
    }
    sigprocmask(SIG_BLOCK, &block, &previous);

    // The exec's failure comes back through a close-on-exec pipe.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        fprintf(stderr, "%s: cannot start the saver: %s\n", kHackName, strerror(errno));
        return 1;
    }
    pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) {
        fprintf(stderr, "%s: cannot start the saver: %s\n", kHackName, strerror(errno));
        return 1;
    }
    if (child == 0) {
        close(report[0]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        struct sigaction dflt = {};
        dflt.sa_handler = SIG_DFL;
        for (int sig : forwarded) sigaction(sig, &dflt, nullptr);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (!command.display.empty()) setenv("DISPLAY", command.display.c_str(), 1);
        // XScreenSaver's window is an X window, also in a Wayland session
        // (whose WAYLAND_DISPLAY would pick the saver's native backend).
        setenv("PLONKADE_DISPLAY", "x11", 0);
        if (!hive.empty()) setenv("PLONKADE_HIVE", hive.c_str(), 1);
        if (path.find('/') != std::string::npos) {
            execv(path.c_str(), argv.data());
        } else {
            execvp(path.c_str(), argv.data());
        }
        int err = errno;
        ssize_t ignored = write(report[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    g_child = child;
    sigprocmask(SIG_SETMASK, &previous, nullptr);

    int execError = 0;
    ssize_t got;
    while ((got = read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    close(report[0]);

    int status = 0;
    if (WaitForChild(child, &status) != 0) {
        fprintf(stderr, "%s: lost the saver process: %s\n", kHackName, strerror(errno));
        return 1;
    }
    if (got == static_cast<ssize_t>(sizeof execError)) {
        fprintf(stderr, "%s: cannot run %s: %s (set PLONKADE_BIN to the saver program)\n", kHackName,
                path.c_str(), strerror(execError));
        return 1;
    }
    if (g_signal) return 0;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        fprintf(stderr, "%s: the saver ended on signal %d (%s)\n", kHackName, WTERMSIG(status),
                strsignal(WTERMSIG(status)));
        return 128 + WTERMSIG(status);
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    HackCommand command = ParseHackArgs(args, getenv("XSCREENSAVER_WINDOW"));
    switch (command.action) {
    case HackAction::Help:
        PrintHelp();
        return 0;
    case HackAction::Error:
        fprintf(stderr, "%s: %s\n", kHackName, command.error.c_str());
        return 2;
    case HackAction::Version:
        printf("%s %s\n", kHackName, PLONKADE_VERSION);
        return 0;
    case HackAction::InstallXScreenSaver:
        return EditXScreenSaverFile(true);
    case HackAction::UninstallXScreenSaver:
        return EditXScreenSaverFile(false);
    case HackAction::FullScreen:
    case HackAction::Preview:
        break;
    }
    if (!command.settings.Any()) return RunSaver(command, std::string());
    RunHive hive;
    std::string error;
    if (!MakeRunHive(command.settings, &hive, &error)) {
        fprintf(stderr, "%s: %s\n", kHackName, error.c_str());
        return 1;
    }
    int status = RunSaver(command, hive.file);
    RemoveRunHive(hive);
    return status;
}
