// The x11 backend: windows, input and presentation on an X server. Every
// Xlib (and XShm, XRandR, XKB) call the platform makes is in this folder,
// so its whole dependency on the system reads in one place.
//
// Window ids are X window ids and become HWND values unchanged. Every
// top-level window and cover says whose it is: WM_CLASS ("plonkade",
// "Plonkade") and the program's icon in _NET_WM_ICON. Every
// window we create carries the _PLONKADE_CLASS property (its class name):
// FindWindowA in another process finds our top-level windows by it and
// WM_NAME, and PostMessageA from another process knows by it that the
// window runs this platform and sends a _PLONKADE_MESSAGE client message
// (message, wParam, lParam as 32-bit fields). A foreign window without the
// property receives nothing.
//
// Kinds of window:
// - full screen (a topmost pop-up covering the screen): override-redirect,
//   grabs keyboard and pointer while shown (retrying while the server says
//   the window is not yet viewable), releases them when hidden or gone;
// - owned by such a window (a password dialog over the saver):
//   override-redirect too, so it can stay above it;
// - other top-level windows: managed, with WM_NAME, transient-for
//   the owner and WM_DELETE_WINDOW (which becomes SC_CLOSE);
// - child windows, possibly inside another program's window (a preview
//   host): when the host dies the server destroys ours and we report it.
//
// Focus: only focus that is now in a window of another program is reported
// lost (the window layer then deactivates the application); grab and ungrab
// notifications, moves between our own windows and covers, and focus set to
// None or the root are not. Nor, under Xwayland, is focus handed back to the
// window the compositor had focused: its window manager does that to every
// focus request of ours.
//
// Presenting writes the rows (XRGB8888, or RGB565 widened on the way) into
// a reused image and puts it: one copy per frame. With XShm there are two
// shared images used in turn, each put asking for a completion event, so a
// frame never waits for the server: before an image is written again its
// previous put must be finished, which the completion (long arrived, at any
// frame rate) says; only when it has not come yet does one XSync settle it.
// Without XShm the single image's pixels go into the request, so it is free
// again at once. Errors from the server (a foreign window that vanished, a
// focus request on an unviewable window) are trapped, never fatal.
//
// This file: the connection, its error handlers and the backend table.
#include "display/x11/x11_internal.h"

#include <signal.h>

#include "kernel/platform_internal.h"

namespace x11 {

State* g = nullptr;

namespace {

int g_error = 0;

int OnError(::Display*, XErrorEvent* e) {
    g_error = e->error_code;
    return 0;
}

int OnIoError(::Display*) { LostConnection(); }

void MaskShift(unsigned long mask, int* shift, int* bits) {
    *shift = 0;
    *bits = 0;
    if (!mask) return;
    while (!(mask & 1)) {
        mask >>= 1;
        ++*shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++*bits;
    }
}

}  // namespace

// Like any other failure of the platform: -1, never a code the program
// itself gives (1 is the dialog's OK). Xlib and the GL watch (x11_gl.cpp)
// may both find the connection gone at once; one line is said.
void LostConnection() {
    static std::atomic<bool> ending{false};
    if (!ending.exchange(true)) {
        static const char line[] = "plonkade: lost the connection to the X display\n";
        ssize_t n = write(2, line, sizeof line - 1);
        (void)n;
        _exit(255);
    }
    for (;;) pause();  // the other finder is ending the process
}

void BeginTrap() {
    XSync(g->dpy, False);
    g_error = 0;
}

bool EndTrap() {
    XSync(g->dpy, False);
    return g_error == 0;
}

Win* Find(Window w) {
    if (!g) return nullptr;
    auto it = g->windows.find(w);
    return it == g->windows.end() ? nullptr : &it->second;
}

unsigned long Pixel(uint32_t xrgb) {
    State& s = *g;
    auto chan = [](uint32_t v, int bits, int shift) { return (unsigned long)(v >> (8 - bits)) << shift; };
    return chan((xrgb >> 16) & 0xFF, s.rBits, s.rShift) | chan((xrgb >> 8) & 0xFF, s.gBits, s.gShift) |
           chan(xrgb & 0xFF, s.bBits, s.bShift);
}

std::string Latin1ToUtf8(const char* text) {
    std::string out;
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
        if (*p < 0x80) out += (char)*p;
        else {
            out += (char)(0xC0 | (*p >> 6));
            out += (char)(0x80 | (*p & 0x3F));
        }
    }
    return out;
}

bool ReadStringProperty(Window w, Atom prop, std::string* out) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    BeginTrap();
    int r = XGetWindowProperty(g->dpy, w, prop, 0, 256, False, AnyPropertyType, &type, &format, &n, &after, &data);
    bool ok = EndTrap() && r == Success && data && format == 8;
    if (ok) out->assign((const char*)data, n);
    if (data) XFree(data);
    return ok;
}

bool Open(const char*) {
    const char* name = getenv("DISPLAY");
    ::Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "plonkade: cannot open the X display '%s'\n",
                name && *name ? platform::Printable(name).c_str() : "(DISPLAY is not set)");
        return false;
    }
    g = new State;
    State& s = *g;
    s.dpy = dpy;
    XSetErrorHandler(OnError);
    XSetIOErrorHandler(OnIoError);
    // A write to a server that has gone (EGL's on this connection too, which
    // does not look before it writes) must fail and end the run as a lost
    // connection does, not kill the process with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    s.screen = DefaultScreen(dpy);
    s.root = RootWindow(dpy, s.screen);
    s.visual = DefaultVisual(dpy, s.screen);
    s.depth = DefaultDepth(dpy, s.screen);
    s.colormap = DefaultColormap(dpy, s.screen);
    s.bpp = s.depth >= 24 ? 32 : (s.depth >= 15 ? 16 : 8);
    MaskShift(s.visual->red_mask, &s.rShift, &s.rBits);
    MaskShift(s.visual->green_mask, &s.gShift, &s.gBits);
    MaskShift(s.visual->blue_mask, &s.bShift, &s.bBits);

    OpenMonitors();
    int eventBase, errorBase;
    if (XRRQueryExtension(dpy, &eventBase, &errorBase)) {
        if (XRRScreenConfiguration* conf = XRRGetScreenInfo(dpy, s.root)) {
            short rate = XRRConfigCurrentRate(conf);
            if (rate > 0) s.refresh = rate;
            XRRFreeScreenConfigInfo(conf);
        }
    }
    s.shmAvailable = XShmQueryExtension(dpy);
    if (s.shmAvailable) s.shmCompletion = XShmGetEventBase(dpy) + ShmCompletion;
    Bool detectable;
    XkbSetDetectableAutoRepeat(dpy, True, &detectable);

    s.wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    s.wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    s.netWmIcon = XInternAtom(dpy, "_NET_WM_ICON", False);
    s.netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
    s.utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    s.netWmState = XInternAtom(dpy, "_NET_WM_STATE", False);
    s.netWmStateAbove = XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False);
    s.netActiveWindow = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    s.plonkadeClass = XInternAtom(dpy, "_PLONKADE_CLASS", False);
    s.plonkadeMessage = XInternAtom(dpy, "_PLONKADE_MESSAGE", False);
    s.netWmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    s.netWmWindowType = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
    s.netWmWindowTypeDialog = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    s.motifWmHints = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);

    static char empty[1] = {0};
    Pixmap bits = XCreateBitmapFromData(dpy, s.root, empty, 1, 1);
    XColor black{};
    s.blank = XCreatePixmapCursor(dpy, bits, bits, &black, &black, 0, 0);
    XFreePixmap(dpy, bits);
    s.gc = XCreateGC(dpy, s.root, 0, nullptr);

    XSetLocaleModifiers("");
    s.xim = XOpenIM(dpy, nullptr, nullptr, nullptr);
    if (!s.xim) {
        XSetLocaleModifiers("@im=none");
        s.xim = XOpenIM(dpy, nullptr, nullptr, nullptr);
    }
    return true;
}

void Close() {
    if (!g) return;
    State& s = *g;
    StopGlWatch();
    FreeImage();
    for (auto& [id, w] : s.windows)
        if (w.xic) XDestroyIC(w.xic);
    if (s.xim) XCloseIM(s.xim);
    if (s.grabWindow) {
        XUngrabKeyboard(s.dpy, CurrentTime);
        XUngrabPointer(s.dpy, CurrentTime);
    }
    XFreeGC(s.dpy, s.gc);
    XFreeCursor(s.dpy, s.blank);
    XCloseDisplay(s.dpy);
    delete g;
    g = nullptr;
}

display::DesktopMode DesktopMode() { return display::DesktopMode{g->width, g->height, g->bpp}; }

int RefreshHz() { return g->refresh; }

void Beep() {
    XBell(g->dpy, 0);
    XFlush(g->dpy);
}

void Flush() {
    if (g) XFlush(g->dpy);
}

const display::Backend kBackend = {
    "x11",
    Open,
    Close,
    DesktopMode,
    RefreshHz,
    nullptr,  // waitForRefresh: the generic clock at the monitor's rate
    CreateWindow,
    DestroyWindow,
    MapWindow,
    MoveWindow,
    WindowExists,
    SetTitle,
    SetClassProperty,
    SetIcon,
    SetBackground,
    ClientSize,
    ScreenOrigin,
    Present,
    Present565,
    FillRect,
    PollEvent,
    WaitEvents,
    SetCursorVisible,
    QueryPointer,
    nullptr,  // windowAt: X tells which window an event happened in
    WarpPointer,
    GrabInput,
    UngrabInput,
    RaiseAndFocus,
    SetFocus,
    FocusedTopLevel,
    FindTopLevel,
    PostForeign,
    Beep,
    HasInputMethod,
    SetInputMethodEnabled,
    SetGrabLock,
    Flush,
    nullptr,  // scanOut: every present is copied into the shared images
    nullptr,  // releaseScanOut
    GlNativeDisplay,
    GlWindowVisual,
    PresentRows,
    GlGuard,
    nullptr,  // presentFit: the frame is stretched before it is presented
    nullptr,  // glPlatform: X11
    nullptr,  // glNativeWindow: the window id itself
};

}  // namespace x11

namespace display {
const Backend* X11Backend() { return &x11::kBackend; }
}  // namespace display
