// The x11 backend's monitors. An X screen may span several monitors
// (RandR 1.5 monitors, of any sizes and positions inside the root window).
// The platform's screen is one of them, as on the real platform: the
// primary monitor, else the first RandR lists; with no RandR, the whole
// root window. Its size is the desktop mode, and screen coordinates are
// root coordinates shifted so that it starts at (0, 0).
//
// A full-screen window is drawn on that monitor only; every other monitor
// is hidden under a black cover window of ours, mapped and unmapped with
// it and stacked right below it (so a dialog the saver owns stays on top).
// Covers select pointer and key input and their events count as the
// full-screen window's, so a click or a move over another monitor closes
// the saver as one over its own would; positions are root-based, so the
// mouse threshold is measured across monitors alike. A monitor that lies
// inside the primary one (a mirror) needs no cover.
//
// When the monitors change while a full-screen window is up, the screen is
// covered again: the window moves to the (new) primary monitor and takes
// its size, and the covers are rebuilt for the others. Presenting reads the
// desktop mode every frame, so the picture follows. Ending the run instead
// would leave a new monitor showing the desktop while a password is asked.
// Screen coordinates keep their origin until the run ends: a new primary
// monitor must not look like a jump of the pointer, which closes the saver.
// The server tells of output, crtc and screen changes only: a monitor made
// by hand (xrandr --setmonitor) is seen at the next of those.
#include "display/x11/x11_internal.h"

namespace x11 {

namespace {

bool Inside(const State::Rect& a, const State::Rect& b) {
    return a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width && a.y + a.height <= b.y + b.height;
}

// Reads the monitors; false when they are as they were.
bool ReadMonitors() {
    State& s = *g;
    State::Rect primary{0, 0, DisplayWidth(s.dpy, s.screen), DisplayHeight(s.dpy, s.screen)};
    std::vector<State::Rect> all;
    size_t chosen = 0;
    bool havePrimary = false;
    if (s.randrEvent >= 0) {
        int n = 0;
        BeginTrap();
        XRRMonitorInfo* m = XRRGetMonitors(s.dpy, s.root, True, &n);
        EndTrap();
        for (int i = 0; m && i < n; ++i) {
            if (m[i].width <= 0 || m[i].height <= 0) continue;
            if (m[i].primary && !havePrimary) {
                havePrimary = true;
                chosen = all.size();
            }
            all.push_back(State::Rect{m[i].x, m[i].y, m[i].width, m[i].height});
        }
        if (m) XRRFreeMonitors(m);
    }
    if (!all.empty()) primary = all[chosen];
    std::vector<State::Rect> others;
    for (size_t i = 0; i < all.size(); ++i)
        if (i != chosen && !Inside(all[i], primary)) others.push_back(all[i]);
    if (primary == State::Rect{s.primaryX, s.primaryY, s.width, s.height} && others == s.others) return false;
    s.others = std::move(others);
    s.primaryX = primary.x;
    s.primaryY = primary.y;
    s.width = primary.width;
    s.height = primary.height;
    if (!s.coverOwner) {
        s.originX = s.primaryX;
        s.originY = s.primaryY;
    }
    return true;
}

void CopyIcon(Window cover, Window saver) {
    Win* owner = Find(saver);
    if (!owner || owner->icon.empty()) return;
    XChangeProperty(g->dpy, cover, g->netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    (const unsigned char*)owner->icon.data(), (int)owner->icon.size());
}

Window NewCover(const State::Rect& r, Window saver) {
    State& s = *g;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = Pixel(0);
    a.border_pixel = 0;
    a.colormap = s.colormap;
    a.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    a.cursor = s.coversHideCursor ? s.blank : None;
    BeginTrap();
    Window w = XCreateWindow(s.dpy, s.root, r.x, r.y, (unsigned)r.width, (unsigned)r.height, 0, s.depth, InputOutput,
                             s.visual, CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWColormap | CWEventMask | CWCursor,
                             &a);
    if (w) {
        SetOwnerProperties(w);
        SetProgramClassHint(w);
        CopyIcon(w, saver);
        XWindowChanges below{};
        below.sibling = saver;
        below.stack_mode = Below;
        XConfigureWindow(s.dpy, w, CWSibling | CWStackMode, &below);
        XMapWindow(s.dpy, w);
    }
    if (!EndTrap() && w) {
        XDestroyWindow(s.dpy, w);
        w = 0;
    }
    return w;
}

void DestroyCovers() {
    State& s = *g;
    for (Window w : s.covers) XDestroyWindow(s.dpy, w);
    s.covers.clear();
}

}  // namespace

// Xwayland names its outputs XWAYLAND0, XWAYLAND1 ...; newer ones also
// have an extension of that name.
bool IsXwayland() {
    State& s = *g;
    int opcode, event, error;
    if (XQueryExtension(s.dpy, "XWAYLAND", &opcode, &event, &error)) return true;
    if (s.randrEvent < 0) return false;
    int n = 0;
    bool named = false;
    BeginTrap();
    XRRMonitorInfo* m = XRRGetMonitors(s.dpy, s.root, True, &n);
    if (m && n > 0 && m[0].name) {
        if (char* name = XGetAtomName(s.dpy, m[0].name)) {
            named = strncmp(name, "XWAYLAND", 8) == 0;
            XFree(name);
        }
    }
    EndTrap();
    if (m) XRRFreeMonitors(m);
    return named;
}

void OpenMonitors() {
    State& s = *g;
    int eventBase, errorBase, major = 0, minor = 0;
    if (XRRQueryExtension(s.dpy, &eventBase, &errorBase) && XRRQueryVersion(s.dpy, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        s.randrEvent = eventBase + RRScreenChangeNotify;
        s.randrNotify = eventBase + RRNotify;
        // A monitor moved inside an unchanged screen tells only of its crtc.
        XRRSelectInput(s.dpy, s.root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    ReadMonitors();
    s.xwayland = IsXwayland();
}

void MonitorsChanged(XEvent& ev) {
    State& s = *g;
    XRRUpdateConfiguration(&ev);
    if (!ReadMonitors()) return;  // one change comes as several events
    Win* saver = Find(s.coverOwner);
    if (!saver) return;
    saver->width = s.width;
    saver->height = s.height;
    BeginTrap();
    XMoveResizeWindow(s.dpy, s.coverOwner, s.primaryX, s.primaryY, (unsigned)s.width, (unsigned)s.height);
    EndTrap();
    DestroyCovers();
    if (saver->mapped) CoverMonitors(s.coverOwner, true);
    XFlush(s.dpy);
}

void CoverMonitors(Window saver, bool shown) {
    State& s = *g;
    s.coverOwner = saver;
    if (!shown) {
        DestroyCovers();
        return;
    }
    if (!s.covers.empty()) return;
    for (const State::Rect& r : s.others)
        if (Window w = NewCover(r, saver)) s.covers.push_back(w);
    XFlush(s.dpy);
}

void DropCovers(Window saver) {
    State& s = *g;
    if (s.coverOwner != saver) return;
    DestroyCovers();
    s.coverOwner = 0;
    s.originX = s.primaryX;
    s.originY = s.primaryY;
}

bool IsCover(Window w) {
    const std::vector<Window>& c = g->covers;
    return std::find(c.begin(), c.end(), w) != c.end();
}

Window RouteInput(Window w) { return IsCover(w) ? g->coverOwner : w; }

void SetCoversCursor(Window saver, bool visible) {
    State& s = *g;
    if (s.coverOwner != saver) return;
    s.coversHideCursor = !visible;
    for (Window w : s.covers) XDefineCursor(s.dpy, w, visible ? None : s.blank);
}

void SetCoversIcon(Window saver) {
    State& s = *g;
    if (s.coverOwner != saver) return;
    for (Window w : s.covers) CopyIcon(w, saver);
}

}  // namespace x11
