// The saver as people run it: the real `plonkade /s`, started as a child
// process on the offscreen display (and on a private Xvfb through the x11
// display), measured from the outside. Prints a table:
//
// - CPU per frame, unpaced: the child's user + system time (rusage) over a
//   long run minus a short one, divided by the frames between them, so
//   start-up and tear-down cancel out. A timer message runs six frames and
//   PLONKADE_CLOSE_AFTER=N ends the run after N of them.
// - share of one core at 60 Hz (PLONKADE_REFRESH=60): CPU over wall time,
//   long run minus short run again.
// - on x11 the X server's CPU over the same runs (/proc/PID/stat), per
//   frame and as a share at 60 Hz, and the sum of both; on wayland the same
//   for a private headless sway (pixman), whose output's frame callbacks
//   pace the 60 Hz runs (its output refreshes at 60 Hz).
//
// Each figure is the median of --runs repetitions (default 3), every case
// run in turn per repetition so that the machine's load spreads evenly.
//
//   saver_run [--plonkade PATH] [--runs N] [--filter TEXT] [--no-x11]
//             [--no-wayland] [--frames N] [--paced-frames N]
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#ifndef PLONKADE_BIN
#define PLONKADE_BIN "plonkade"
#endif

namespace {

struct Settings {
    const char* name;
    bool defaults;  // no settings file: what a new user gets
    int balls;      // else desktop mode, software device, static view
};

const Settings kSettings[] = {{"default", true, 0}, {"desktop/sw/50", false, 50}, {"desktop/sw/500", false, 500}};

struct Case {
    const Settings* settings;
    bool x11;
    bool wayland;
    int width, height, bpp;
    std::string name;
    std::vector<double> unpaced, paced, serverUnpaced, serverPaced;  // per repetition
    bool failed = false;
};

struct Options {
    std::string plonkade = PLONKADE_BIN;
    int runs = 3;
    std::string filter;
    bool x11 = true;
    bool wayland = true;
    int frames = 180;       // unpaced frames between the short and the long run
    int pacedFrames = 90;   // at 60 Hz
};

struct Sample {
    double cpu = 0, wall = 0, server = 0;
    bool ok = false;
};

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// utime + stime of a process, in seconds; -1 when it cannot be read.
double ProcessCpu(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE* f = fopen(path, "r");
    if (!f) return -1;
    char buf[1024];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    const char* p = strrchr(buf, ')');  // the command name may hold spaces
    if (!p) return -1;
    unsigned long utime = 0, stime = 0;
    // Fields after the name: state is 3rd, utime 14th, stime 15th.
    if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return -1;
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/saver_run.XXXXXX";
        if (mkdtemp(tmpl)) path_ = tmpl;
    }
    ~TempDir() {
        if (!path_.empty()) {
            std::string cmd = "rm -rf '" + path_ + "'";
            if (system(cmd.c_str()) != 0) fprintf(stderr, "saver_run: could not remove %s\n", path_.c_str());
        }
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The settings file for a case, or a path that does not exist for defaults.
std::string WriteHive(const TempDir& dir, const Settings& s) {
    std::string path = dir.path() + "/" + (s.defaults ? std::string("none") : "balls" + std::to_string(s.balls)) + ".reg";
    if (s.defaults) return path;
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return path;
    const int balls = s.balls;
    fprintf(f,
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop\\ScreenSaver.Quib]\n"
            "\"Options\"=hex:00,00,00,00,00,00,00,00,00,00,80,3f,%02x,%02x,00,00,01,00,00,00\n",
            balls & 0xFF, (balls >> 8) & 0xFF);
    fclose(f);
    return path;
}

// A private Xvfb of one screen size, found through -displayfd.
struct Xvfb {
    pid_t pid = -1;
    std::string display;

    bool Start(int width, int height) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            char fd[16], screen[64];
            snprintf(fd, sizeof fd, "%d", fds[1]);
            snprintf(screen, sizeof screen, "%dx%dx24", width, height);
            execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
                   (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            return false;
        }
        char buf[32] = {0};
        ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        if (n <= 0) {
            Stop();
            return false;
        }
        display = ":" + std::string(buf, strcspn(buf, "\n"));
        return true;
    }
    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    ~Xvfb() { Stop(); }
};

// A private headless sway (pixman renderer) with one output of one size,
// in a runtime folder of its own; as nobody when we are root, since sway is
// not meant to run as root.
struct Sway {
    pid_t pid = -1;
    std::string runtime, socket;

    bool Start(const TempDir& dir, int width, int height) {
        runtime = dir.path() + "/sway-" + std::to_string(width) + "x" + std::to_string(height);
        mkdir(runtime.c_str(), 0700);
        const std::string config = runtime + ".conf";
        FILE* f = fopen(config.c_str(), "w");
        if (!f) return false;
        fprintf(f, "output HEADLESS-1 resolution %dx%d\ndefault_border none\n", width, height);
        fclose(f);
        chmod(config.c_str(), 0644);
        chmod(dir.path().c_str(), 0755);
        const bool root = getuid() == 0;
        if (root && chown(runtime.c_str(), 65534, 65534) != 0) return false;
        pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
            clearenv();
            setenv("PATH", "/usr/bin:/bin", 1);
            setenv("HOME", runtime.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            setenv("WLR_BACKENDS", "headless", 1);
            setenv("WLR_RENDERER", "pixman", 1);
            setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
            execlp("sway", "sway", "-c", config.c_str(), (char*)nullptr);
            _exit(127);
        }
        if (pid < 0) return false;
        for (int i = 0; i < 200 && socket.empty(); ++i) {
            usleep(50000);
            if (DIR* d = opendir(runtime.c_str())) {
                while (dirent* e = readdir(d))
                    if (!strncmp(e->d_name, "wayland-", 8) && !strstr(e->d_name, ".lock")) socket = e->d_name;
                closedir(d);
            }
        }
        if (socket.empty()) Stop();
        usleep(200000);  // its outputs are up
        return !socket.empty();
    }
    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    ~Sway() { Stop(); }
};

// One run of the saver; cpu from the child's rusage.
Sample RunSaver(const Options& o, const Case& c, const std::string& hive, const Xvfb* x, const Sway* w,
                int timerMessages, int refresh) {
    Sample s;
    const pid_t server = x ? x->pid : w ? w->pid : -1;
    const double serverBefore = server > 0 ? ProcessCpu(server) : 0;
    const double start = Now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        char setting[64];
        if (x) {
            setenv("DISPLAY", x->display.c_str(), 1);
            setenv("PLONKADE_DISPLAY", "x11", 1);
        } else if (w) {
            unsetenv("DISPLAY");
            setenv("XDG_RUNTIME_DIR", w->runtime.c_str(), 1);
            setenv("WAYLAND_DISPLAY", w->socket.c_str(), 1);
            setenv("PLONKADE_DISPLAY", "wayland", 1);
        } else {
            unsetenv("DISPLAY");
            snprintf(setting, sizeof setting, "offscreen:%dx%dx%d", c.width, c.height, c.bpp);
            setenv("PLONKADE_DISPLAY", setting, 1);
        }
        setenv("PLONKADE_HIVE", hive.c_str(), 1);
        setenv("PLONKADE_CLOSE_AFTER", std::to_string(timerMessages).c_str(), 1);
        // On wayland the compositor's frame callbacks pace a paced run.
        if (w && refresh) unsetenv("PLONKADE_REFRESH");
        else setenv("PLONKADE_REFRESH", std::to_string(refresh).c_str(), 1);
        unsetenv("PLONKADE_CAPTURE");
        unsetenv("PLONKADE_CAPTURE_EVERY");
        execl(o.plonkade.c_str(), o.plonkade.c_str(), "/s", (char*)nullptr);
        fprintf(stderr, "saver_run: cannot run %s: %s\n", o.plonkade.c_str(), strerror(errno));
        _exit(127);
    }
    if (pid < 0) return s;
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid) return s;
    s.wall = Now() - start;
    s.cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    if (server > 0) {
        // The server may still be finishing the last requests; a moment
        // lets it account them.
        usleep(20000);
        s.server = ProcessCpu(server) - serverBefore;
    }
    s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return s;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Measures one repetition of a case: unpaced ms per frame and the share of
// a core at 60 Hz, for the saver and (x11) the server.
void Measure(const Options& o, Case& c, const TempDir& dir, Xvfb* x, Sway* w) {
    const std::string hive = WriteHive(dir, *c.settings);
    const int shortRun = 3, longRun = shortRun + std::max(1, o.frames / 6);
    Sample a = RunSaver(o, c, hive, x, w, shortRun, 0), b = RunSaver(o, c, hive, x, w, longRun, 0);
    const int pacedLong = shortRun + std::max(1, o.pacedFrames / 6);
    Sample pa = RunSaver(o, c, hive, x, w, shortRun, 60), pb = RunSaver(o, c, hive, x, w, pacedLong, 60);
    if (!a.ok || !b.ok || !pa.ok || !pb.ok) {
        c.failed = true;
        return;
    }
    const double frames = 6.0 * (longRun - shortRun);
    c.unpaced.push_back(1000 * (b.cpu - a.cpu) / frames);
    const double wall = pb.wall - pa.wall;
    c.paced.push_back(wall > 0 ? (pb.cpu - pa.cpu) / wall : 0);
    if (x || w) {
        c.serverUnpaced.push_back(1000 * (b.server - a.server) / frames);
        c.serverPaced.push_back(wall > 0 ? (pb.server - pa.server) / wall : 0);
    }
}

void Usage() {
    fprintf(stderr,
            "usage: saver_run [--plonkade PATH] [--runs N] [--filter TEXT] [--no-x11] [--no-wayland] [--frames N] "
            "[--paced-frames N]\n");
}

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                fprintf(stderr, "saver_run: %s needs a value\n", what);
                return nullptr;
            }
            return argv[++i];
        };
        auto number = [&](const char* what, int* out) {
            const char* v = value(what);
            if (!v) return false;
            char* end = nullptr;
            long n = strtol(v, &end, 10);
            if (*end || n < 1 || n > 100000) {
                fprintf(stderr, "saver_run: %s wants a positive number, not '%s'\n", what, v);
                return false;
            }
            *out = (int)n;
            return true;
        };
        if (a == "--plonkade") {
            const char* v = value("--plonkade");
            if (!v) return false;
            o->plonkade = v;
        } else if (a == "--filter") {
            const char* v = value("--filter");
            if (!v) return false;
            o->filter = v;
        } else if (a == "--runs") {
            if (!number("--runs", &o->runs)) return false;
        } else if (a == "--frames") {
            if (!number("--frames", &o->frames)) return false;
        } else if (a == "--paced-frames") {
            if (!number("--paced-frames", &o->pacedFrames)) return false;
        } else if (a == "--no-x11") {
            o->x11 = false;
        } else if (a == "--no-wayland") {
            o->wayland = false;
        } else {
            Usage();
            return false;
        }
    }
    return true;
}

std::vector<Case> MakeCases(const Options& o) {
    std::vector<Case> cases;
    struct Screen {
        int w, h, bpp;
    };
    const Screen screens[] = {{640, 480, 16},   {1280, 720, 32},  {1920, 1080, 32},
                              {1920, 1080, 16}, {2560, 1440, 32}, {3840, 2160, 32}};
    for (const Settings& s : kSettings)
        for (const Screen& sc : screens) {
            Case c{&s, false, false, sc.w, sc.h, sc.bpp, "", {}, {}, {}, {}};
            c.name = std::string("offscreen/") + s.name + "/" + std::to_string(sc.w) + "x" + std::to_string(sc.h) +
                     "x" + std::to_string(sc.bpp);
            cases.push_back(c);
        }
    if (o.x11)
        for (const Settings& s : kSettings)
            for (const Screen& sc : {Screen{1920, 1080, 32}, Screen{3840, 2160, 32}}) {
                if (!s.defaults && s.balls != 500) continue;
                Case c{&s, true, false, sc.w, sc.h, sc.bpp, "", {}, {}, {}, {}};
                c.name = std::string("x11/") + s.name + "/" + std::to_string(sc.w) + "x" + std::to_string(sc.h) +
                         "x24";
                cases.push_back(c);
            }
    if (o.wayland)
        for (const Settings& s : kSettings)
            for (const Screen& sc : {Screen{1920, 1080, 32}, Screen{3840, 2160, 32}}) {
                if (!s.defaults && s.balls != 500) continue;
                Case c{&s, false, true, sc.w, sc.h, sc.bpp, "", {}, {}, {}, {}};
                c.name = std::string("wayland/") + s.name + "/" + std::to_string(sc.w) + "x" + std::to_string(sc.h);
                cases.push_back(c);
            }
    if (!o.filter.empty())
        cases.erase(std::remove_if(cases.begin(), cases.end(),
                                   [&](const Case& c) { return c.name.find(o.filter) == std::string::npos; }),
                    cases.end());
    return cases;
}

// The same settings on the 640x480x16 offscreen screen, for the ratio.
const Case* SmallOf(const std::vector<Case>& cases, const Case& c) {
    for (const Case& k : cases)
        if (!k.x11 && !k.wayland && k.settings == c.settings && k.width == 640 && !k.unpaced.empty()) return &k;
    return nullptr;
}

void PrintTable(const std::vector<Case>& cases, const Options& o) {
    printf("\n%d runs each, medians; %d unpaced and %d paced frames measured per run\n\n", o.runs, o.frames,
           o.pacedFrames);
    printf("| case | ms per frame, unpaced | against 640x480x16 | share of a core at 60 Hz | X server or compositor: "
           "ms per frame, unpaced | it at 60 Hz | together at 60 Hz |\n");
    printf("|---|---|---|---|---|---|---|\n");
    for (const Case& c : cases) {
        if (c.failed || c.unpaced.empty()) {
            printf("| %s | failed | | | | | |\n", c.name.c_str());
            continue;
        }
        const double ms = Median(c.unpaced), share = Median(c.paced);
        char ratio[32] = "";
        if (const Case* small = SmallOf(cases, c); small && Median(small->unpaced) > 0)
            snprintf(ratio, sizeof ratio, "%.2f", ms / Median(small->unpaced));
        printf("| %s | %.2f | %s | %.1f %% |", c.name.c_str(), ms, ratio, 100 * share);
        if (c.x11 || c.wayland) {
            const double sms = Median(c.serverUnpaced), sshare = Median(c.serverPaced);
            printf(" %.2f | %.1f %% | %.1f %% |\n", sms, 100 * sshare, 100 * (share + sshare));
        } else {
            printf(" | | |\n");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, &o)) return 2;
    if (access(o.plonkade.c_str(), X_OK) != 0) {
        fprintf(stderr, "saver_run: %s is not a program I can run (--plonkade PATH)\n", o.plonkade.c_str());
        return 2;
    }
    std::vector<Case> cases = MakeCases(o);
    if (cases.empty()) {
        fprintf(stderr, "saver_run: no case matches '%s'\n", o.filter.c_str());
        return 2;
    }
    TempDir dir;
    if (dir.path().empty()) {
        fprintf(stderr, "saver_run: cannot make a folder under /tmp\n");
        return 1;
    }
    for (int run = 0; run < o.runs; ++run) {
        for (Case& c : cases) {
            if (c.failed) continue;
            fprintf(stderr, "run %d/%d: %s\n", run + 1, o.runs, c.name.c_str());
            if (c.wayland) {
                Sway w;
                if (!w.Start(dir, c.width, c.height)) {
                    fprintf(stderr, "saver_run: sway did not start; %s skipped\n", c.name.c_str());
                    c.failed = true;
                    continue;
                }
                Measure(o, c, dir, nullptr, &w);
                continue;
            }
            if (!c.x11) {
                Measure(o, c, dir, nullptr, nullptr);
                continue;
            }
            Xvfb x;
            if (!x.Start(c.width, c.height)) {
                fprintf(stderr, "saver_run: Xvfb did not start; %s skipped\n", c.name.c_str());
                c.failed = true;
                continue;
            }
            Measure(o, c, dir, &x, nullptr);
        }
    }
    PrintTable(cases, o);
    return 0;
}
