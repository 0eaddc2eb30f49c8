// The out-of-process GPU probe; see gl_probe.h.
#include "directx/gl/gl_probe.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "directx/gl/gl_context.h"

namespace directx {

namespace {

const char* g_nodeFolder = nullptr;

// A probe that takes longer than this is a hung driver.
constexpr int kProbeLimitMs = 10000;

bool RenderNodeExists() {
    DIR* d = opendir(g_nodeFolder ? g_nodeFolder : "/dev/dri");
    if (!d) return false;
    bool found = false;
    while (const dirent* e = readdir(d))
        if (strncmp(e->d_name, "renderD", 7) == 0) {
            found = true;
            break;
        }
    closedir(d);
    return found;
}

[[noreturn]] void ChildMain(int out) {
    if (!getenv("PLONKADE_GL")) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
    }
    GlProbe p;
    p.answer = GlMakeProbeContext(p.renderer, sizeof p.renderer);
    ssize_t n = write(out, &p, sizeof p);
    (void)n;
    _exit(0);
}

long MsSince(const timespec& t0) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (t.tv_sec - t0.tv_sec) * 1000 + (t.tv_nsec - t0.tv_nsec) / 1000000;
}

}  // namespace

void SetRenderNodeFolder(const char* folder) { g_nodeFolder = folder; }

GlProbe ProbeForGpu() {
    GlProbe p;
    if (!RenderNodeExists()) return p;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        p.answer = GlProbeAnswer::Unknown;
        return p;
    }
    fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        ChildMain(fds[1]);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        p.answer = GlProbeAnswer::Unknown;
        return p;
    }
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    size_t got = 0;
    char* into = reinterpret_cast<char*>(&p);
    bool hung = false;
    while (got < sizeof p) {
        const long left = kProbeLimitMs - MsSince(t0);
        pollfd w{fds[0], POLLIN, 0};
        if (left <= 0 || (poll(&w, 1, static_cast<int>(left)) == 0)) {
            hung = true;
            break;
        }
        const ssize_t n = read(fds[0], into + got, sizeof p - got);
        if (n > 0) got += static_cast<size_t>(n);
        else if (n == 0) break;
    }
    close(fds[0]);
    if (hung) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (got == sizeof p) return p;
    p = GlProbe{};
    if (hung)
        fprintf(stderr, "plonkade: no hardware device: the OpenGL ES driver did not answer within %d s\n",
                kProbeLimitMs / 1000);
    else if (WIFSIGNALED(status))
        fprintf(stderr, "plonkade: no hardware device: the OpenGL ES driver died (signal %d) while tried\n",
                WTERMSIG(status));
    else
        fprintf(stderr, "plonkade: no hardware device: the OpenGL ES driver ended while tried\n");
    return p;
}

}  // namespace directx
