// Another program's window: prints its X window id, then keeps it until a
// line arrives on standard input (or it closes), and destroys it.
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <unistd.h>

int main() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 2;
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 50, 40, 300, 200, 0, 0, 0x808080);
    XStoreName(dpy, w, "Host");
    XMapWindow(dpy, w);
    XSync(dpy, False);
    printf("%lu\n", (unsigned long)w);
    fflush(stdout);
    for (;;) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
        }
        pollfd p[2] = {{0, POLLIN, 0}, {ConnectionNumber(dpy), POLLIN, 0}};
        poll(p, 2, 1000);
        if (p[0].revents) break;
    }
    XDestroyWindow(dpy, w);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return 0;
}
