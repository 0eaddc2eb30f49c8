// What EGL needs from the x11 backend for the hardware device: the Xlib
// display (EGL's X11 platform runs on our own connection, so a window id is
// the same for both) and a window's visual, whose EGL configuration its
// surface must use. Windows are made in the screen's default visual, which
// every Mesa and vendor EGL offers a configuration for.
//
// A connection that dies under EGL must end the run as it does under Xlib
// (LostConnection), but EGL never tells: Mesa's software swap, for one,
// loops for ever on the zero request length a failed connection reports.
// So no EGL call that reaches the server is made once the socket has hung
// up (GlGuard), and from the first such call a thread watches the socket
// and ends the process within a quarter of a second of its hanging up,
// whatever the main thread is stuck in. The socket says it by itself
// (POLLHUP or POLLRDHUP when the server ends or drops us), with nothing
// read from it, so the watch never competes with Xlib for the connection.
#include "display/x11/x11_internal.h"

#include <pthread.h>

namespace x11 {

namespace {

struct Watch {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t stop = PTHREAD_COND_INITIALIZER;
    pthread_t thread{};
    bool running = false;
    bool stopping = false;
    int fd = -1;
};

Watch g_watch;

bool HungUp(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0;
}

void* WatchMain(void*) {
    pthread_mutex_lock(&g_watch.lock);
    while (!g_watch.stopping) {
        if (HungUp(g_watch.fd)) LostConnection();
        timespec until;
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_nsec += 250 * 1000 * 1000;
        if (until.tv_nsec >= 1000000000) {
            until.tv_nsec -= 1000000000;
            ++until.tv_sec;
        }
        pthread_cond_timedwait(&g_watch.stop, &g_watch.lock, &until);
    }
    pthread_mutex_unlock(&g_watch.lock);
    return nullptr;
}

void StartGlWatch(int fd) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&g_watch.stop, &attr);
    pthread_condattr_destroy(&attr);
    g_watch.fd = fd;
    g_watch.stopping = false;
    // Without the thread the guard before each call still holds.
    g_watch.running = pthread_create(&g_watch.thread, nullptr, WatchMain, nullptr) == 0;
}

}  // namespace

void* GlNativeDisplay() { return g ? g->dpy : nullptr; }

unsigned long GlWindowVisual(WindowId id) {
    if (!g) return 0;
    XWindowAttributes a;
    BeginTrap();
    const Status ok = XGetWindowAttributes(g->dpy, static_cast<Window>(id), &a);
    const bool clean = EndTrap();
    if (!ok || !clean || !a.visual) return 0;
    return XVisualIDFromVisual(a.visual);
}

void GlGuard() {
    if (!g) return;
    const int fd = ConnectionNumber(g->dpy);
    if (HungUp(fd)) LostConnection();
    if (!g_watch.running) StartGlWatch(fd);
}

void StopGlWatch() {
    if (!g_watch.running) return;
    pthread_mutex_lock(&g_watch.lock);
    g_watch.stopping = true;
    pthread_cond_signal(&g_watch.stop);
    pthread_mutex_unlock(&g_watch.lock);
    pthread_join(g_watch.thread, nullptr);
    g_watch.running = false;
}

}  // namespace x11
