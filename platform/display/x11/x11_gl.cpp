// What EGL needs from the x11 backend for the hardware device: the Xlib
// display (EGL's X11 platform runs on our own connection, so a window id is
// the same for both) and a window's visual, whose EGL configuration its
// surface must use. Windows are made in the screen's default visual, which
// every Mesa and vendor EGL offers a configuration for.
#include "display/x11/x11_internal.h"

namespace x11 {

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

}  // namespace x11
