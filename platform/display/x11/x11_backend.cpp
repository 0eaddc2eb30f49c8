// The x11 backend: windows, input and presentation on an X server. Every
// Xlib (and XShm, XRandR, XKB) call the platform makes is in this file,
// so its whole dependency on the system reads in one place.
//
// Window ids are X window ids and become HWND values unchanged. Every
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
// - other top-level windows: managed, with WM_NAME, WM_CLASS, transient-for
//   the owner and WM_DELETE_WINDOW (which becomes SC_CLOSE);
// - child windows, possibly inside another program's window (a preview
//   host): when the host dies the server destroys ours and we report it.
//
// Focus: only a FocusOut that leaves for a window of another program is
// reported (the window layer then deactivates the application); grab and
// ungrab notifications, and moves between our own windows, are not.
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
#include "display/backend.h"
#include "display/pixel_rows.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace x11 {

namespace {

using display::Event;
using display::EventType;
using display::WindowId;

// What we remember of one of our windows, keyed by its X id in State::windows. Having the size
// here lets PresentRows clip and ClientSize answer without a round trip to the server.
struct Win {
    // The root for a top-level window, otherwise the containing window. A parent with no entry in
    // State::windows belongs to another program or is the root, and upward walks stop there.
    Window parent = 0;
    bool topLevel = false;
    bool overrideRedirect = false;
    // The visibility last asked for through MapWindow, not what the server has reached. SetFocus
    // refuses a window while this is false.
    bool mapped = false;
    // Written when we create or move the window and overwritten by ConfigureNotify, so a size
    // imposed by a window manager wins in the end.
    int width = 0, height = 0;
    // Made for top-level windows when an input method is open, null otherwise. Owned here: Forget
    // or Close destroys it.
    XIC xic = nullptr;
    // While false, Translate takes typed characters from XLookupString even if the window has an
    // input context.
    bool imEnabled = true;
};

// Everything tied to one server connection. Open allocates it and Close deletes it, so most
// functions below need a successful Open before them.
struct State {
    ::Display* dpy = nullptr;
    int screen = 0;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 24;
    Colormap colormap = 0;
    int width = 0, height = 0, bpp = 32, refresh = 60;
    Atom wmProtocols = 0, wmDelete = 0, netWmIcon = 0, netWmName = 0, utf8 = 0, netWmState = 0, netWmStateAbove = 0,
         netActiveWindow = 0, plonkadeClass = 0, plonkadeMessage = 0;
    Cursor blank = 0;
    GC gc = nullptr;
    std::map<Window, Win> windows;
    XIM xim = nullptr;
    // The window that holds our keyboard and pointer grab, 0 when there is none. GrabInput sets it
    // and UngrabInput clears it.
    Window grabWindow = 0;
    // While set, Translate answers the loss of the grab by grabbing again for grabWindow.
    bool grabLock = false;
    // Translated events not yet handed out. The queue is needed because one X event may give
    // several of ours (a destroyed tree) or none at all.
    std::deque<Event> pending;
    // The presentation images: two shared ones used in turn, or one plain.
    bool shmAvailable = false;
    // Stays -1 without the extension. No X event has that type, so Translate can compare against
    // it without asking shmAvailable.
    int shmCompletion = -1;  // the ShmCompletion event type
    struct Image {
        XImage* image = nullptr;
        XShmSegmentInfo shm{};
        bool busy = false;  // a put from it may still be reading it
    } images[2];
    // imageCount is 0 before the first frame, 1 for the plain image and 2 for the shared pair.
    // nextImage wraps at that count.
    int imageCount = 0, nextImage = 0;
    bool imageIsShm = false;
    // The allocated size, which may be larger than the frame being shown. EnsureImage grows it and
    // does not shrink it.
    int imageW = 0, imageH = 0;
    bool direct = false;  // the images hold XRGB8888 as it is (no per-pixel packing)
    // Where each colour channel sits in a pixel of the visual and how many bits it has; Open fills
    // these in from the visual's masks.
    int rShift = 16, gShift = 8, bShift = 0, rBits = 8, gBits = 8, bBits = 8;
};

// A plain pointer: at process exit the connection stays reachable (the
// server cleans up after the client), nothing runs Xlib from a destructor.
State* g = nullptr;
// The code of the last error since BeginTrap, 0 if there was none. X error codes are nonzero, so 0
// can mean success.
int g_error = 0;

// Xlib's default handler ends the process. Returning from this one instead lets the failed request
// be dropped and leaves the code for EndTrap to see.
int OnError(::Display*, XErrorEvent* e) {
    g_error = e->error_code;
    return 0;
}

// Xlib ends the process if this handler returns. _exit leaves at once without running exit
// handlers or static destructors, which could otherwise touch the dead connection.
int OnIoError(::Display*) {
    fprintf(stderr, "plonkade: lost the connection to the X display\n");
    _exit(1);
}

// X errors arrive asynchronously, so the sync first brings in those of earlier requests; otherwise
// they would be blamed on the trapped ones. Traps do not nest: an inner BeginTrap resets g_error
// and the outer trap loses its result.
void BeginTrap() {
    XSync(g->dpy, False);
    g_error = 0;
}

// Waits until the server has processed the trapped requests, because before that a missing error
// proves nothing. Each trap therefore costs two round trips and does not belong in a per-frame
// path.
bool EndTrap() {
    XSync(g->dpy, False);
    return g_error == 0;
}

// Also serves as the test for "is this window ours". The pointer stays valid while other windows
// come and go, since map nodes do not move, but not after Forget of the same id.
Win* Find(Window w) {
    if (!g) return nullptr;
    auto it = g->windows.find(w);
    return it == g->windows.end() ? nullptr : &it->second;
}

// Splits a channel mask into position and width by counting the zeros below the run of ones, then
// the ones. 0x07E0 gives shift 5 and 6 bits.
void MaskShift(unsigned long mask, int* shift, int* bits) {
    *shift = 0;
    *bits = 0;
    // Without this the loop below would never end, as shifting zero never brings up a set bit.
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

// Packs XRGB8888 for the visual by dropping the low bits of each channel. On a 5-6-5 visual
// 0xFF8040 gives 31 << 11, 32 << 5 and 8, together 0xFC08.
unsigned long Pixel(uint32_t xrgb) {
    State& s = *g;
    auto chan = [](uint32_t v, int bits, int shift) { return (unsigned long)(v >> (8 - bits)) << shift; };
    return chan((xrgb >> 16) & 0xFF, s.rBits, s.rShift) | chan((xrgb >> 8) & 0xFF, s.gBits, s.gShift) |
           chan(xrgb & 0xFF, s.bBits, s.bShift);
}

// Latin-1 codes equal the first 256 Unicode code points, so two bytes are enough for the upper
// half: 0xE9 becomes 0xC3 0xA9.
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

// Reads an 8-bit property of a window that may belong to another program and may vanish at any
// time, hence the trap. On failure out is left unchanged.
bool ReadStringProperty(Window w, Atom prop, std::string* out) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    BeginTrap();
    // The length counts 32-bit units, so at most 1024 bytes are read. A window without the
    // property still returns Success, but with format 0 and no data; the check of both below turns
    // that into false.
    int r = XGetWindowProperty(g->dpy, w, prop, 0, 256, False, AnyPropertyType, &type, &format, &n, &after, &data);
    bool ok = EndTrap() && r == Success && data && format == 8;
    if (ok) out->assign((const char*)data, n);
    if (data) XFree(data);
    return ok;
}

// Maps a keysym to a Windows virtual-key code. The ranges rely on keysyms being consecutive within
// each group: XK_F5 is 4 past XK_F1 and gives 0x74. Both letter cases give the code of the
// capital, as a virtual key names the key and not the character.
int KeySymToVk(KeySym k) {
    if (k >= XK_a && k <= XK_z) return (int)('A' + (k - XK_a));
    if (k >= XK_A && k <= XK_Z) return (int)('A' + (k - XK_A));
    if (k >= XK_0 && k <= XK_9) return (int)('0' + (k - XK_0));
    if (k >= XK_KP_0 && k <= XK_KP_9) return 0x60 + (int)(k - XK_KP_0);
    if (k >= XK_F1 && k <= XK_F24) return 0x70 + (int)(k - XK_F1);
    switch (k) {
    case XK_space: return 0x20;
    case XK_Return: case XK_KP_Enter: return 0x0D;
    case XK_Escape: return 0x1B;
    case XK_Tab: case XK_ISO_Left_Tab: return 0x09;
    case XK_BackSpace: return 0x08;
    case XK_Delete: case XK_KP_Delete: return 0x2E;
    case XK_Insert: case XK_KP_Insert: return 0x2D;
    case XK_Home: case XK_KP_Home: return 0x24;
    case XK_End: case XK_KP_End: return 0x23;
    case XK_Prior: case XK_KP_Prior: return 0x21;
    case XK_Next: case XK_KP_Next: return 0x22;
    case XK_Left: case XK_KP_Left: return 0x25;
    case XK_Up: case XK_KP_Up: return 0x26;
    case XK_Right: case XK_KP_Right: return 0x27;
    case XK_Down: case XK_KP_Down: return 0x28;
    // Modifiers by side (VK_LSHIFT ...): the window layer keeps both and
    // makes the generic code of them.
    case XK_Shift_L: return 0xA0;
    case XK_Shift_R: return 0xA1;
    case XK_Control_L: return 0xA2;
    case XK_Control_R: return 0xA3;
    case XK_Alt_L: case XK_Meta_L: return 0xA4;
    case XK_Alt_R: case XK_Meta_R: case XK_ISO_Level3_Shift: return 0xA5;
    case XK_Pause: return 0x13;
    case XK_Caps_Lock: return 0x14;
    case XK_Super_L: return 0x5B;
    case XK_Super_R: return 0x5C;
    case XK_Menu: return 0x5D;
    case XK_Print: return 0x2C;
    case XK_Num_Lock: return 0x90;
    case XK_Scroll_Lock: return 0x91;
    case XK_KP_Multiply: return 0x6A;
    case XK_KP_Add: return 0x6B;
    case XK_KP_Subtract: return 0x6D;
    case XK_KP_Decimal: return 0x6E;
    case XK_KP_Divide: return 0x6F;
    case XK_semicolon: return 0xBA;
    case XK_equal: return 0xBB;
    case XK_comma: return 0xBC;
    case XK_minus: return 0xBD;
    case XK_period: return 0xBE;
    case XK_slash: return 0xBF;
    case XK_grave: return 0xC0;
    case XK_bracketleft: return 0xDB;
    case XK_backslash: return 0xDC;
    case XK_bracketright: return 0xDD;
    case XK_apostrophe: return 0xDE;
    default: return 0xFF;  // a key with no code of its own still is a key press
    }
}

// Backend table ----------------------------------------------------------

bool Open(const char*) {
    // Read for the error message alone; XOpenDisplay with a null name looks up DISPLAY itself.
    const char* name = getenv("DISPLAY");
    ::Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "plonkade: cannot open the X display '%s'\n", name && *name ? name : "(DISPLAY is not set)");
        return false;
    }
    g = new State;
    State& s = *g;
    s.dpy = dpy;
    // Both handlers are process-wide in Xlib, not per connection. They go in before the requests
    // below, so an error in one of those does not end the process.
    XSetErrorHandler(OnError);
    XSetIOErrorHandler(OnIoError);
    s.screen = DefaultScreen(dpy);
    s.root = RootWindow(dpy, s.screen);
    s.visual = DefaultVisual(dpy, s.screen);
    s.depth = DefaultDepth(dpy, s.screen);
    s.colormap = DefaultColormap(dpy, s.screen);
    s.width = DisplayWidth(dpy, s.screen);
    s.height = DisplayHeight(dpy, s.screen);
    // The depth counts colour bits, while bpp is the pixel size reported as the desktop mode:
    // depth 24 reports 32, and 15 or 16 reports 16.
    s.bpp = s.depth >= 24 ? 32 : (s.depth >= 15 ? 16 : 8);
    MaskShift(s.visual->red_mask, &s.rShift, &s.rBits);
    MaskShift(s.visual->green_mask, &s.gShift, &s.gBits);
    MaskShift(s.visual->blue_mask, &s.bShift, &s.bBits);

    int eventBase, errorBase;
    // Without RandR, or when it reports no rate, refresh keeps its default of 60.
    if (XRRQueryExtension(dpy, &eventBase, &errorBase)) {
        if (XRRScreenConfiguration* conf = XRRGetScreenInfo(dpy, s.root)) {
            short rate = XRRConfigCurrentRate(conf);
            if (rate > 0) s.refresh = rate;
            XRRFreeScreenConfigInfo(conf);
        }
    }
    // This says that the server knows the extension, not that it can reach our memory. A remote
    // server is found out when the attach fails in NewShmImage.
    s.shmAvailable = XShmQueryExtension(dpy);
    // Extension event numbers are assigned by the server, so the type has to be computed at run
    // time.
    if (s.shmAvailable) s.shmCompletion = XShmGetEventBase(dpy) + ShmCompletion;
    Bool detectable;
    // By default a held key sends release and press pairs. With detectable repeat it sends
    // repeated presses and one release when the key really goes up, so KeyUp can be believed.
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

    // One zero bit serves as both shape and mask of the cursor. A zero mask bit draws nothing,
    // which makes the pointer invisible.
    static char empty[1] = {0};
    Pixmap bits = XCreateBitmapFromData(dpy, s.root, empty, 1, 1);
    XColor black{};
    s.blank = XCreatePixmapCursor(dpy, bits, bits, &black, &black, 0, 0);
    // The cursor no longer needs its source pixmap once it has been created.
    XFreePixmap(dpy, bits);
    s.gc = XCreateGC(dpy, s.root, 0, nullptr);

    XSetLocaleModifiers("");
    s.xim = XOpenIM(dpy, nullptr, nullptr, nullptr);
    // The input method the user configured may not be running, so fall back to Xlib's built-in
    // one. If that fails too, xim stays null and typed characters come from XLookupString.
    if (!s.xim) {
        XSetLocaleModifiers("@im=none");
        s.xim = XOpenIM(dpy, nullptr, nullptr, nullptr);
    }
    return true;
}

// Predicate for XCheckIfEvent, which runs it while holding its own queue, so it must not call
// Xlib. It matches on the segment because both images can have a put outstanding.
Bool IsCompletionOf(::Display*, XEvent* ev, XPointer arg) {
    const State::Image* im = reinterpret_cast<const State::Image*>(arg);
    return ev->type == g->shmCompletion && reinterpret_cast<XShmCompletionEvent*>(ev)->shmseg == im->shm.shmseg;
}

Bool IsAnyCompletion(::Display*, XEvent* ev, XPointer) { return ev->type == g->shmCompletion; }

// Blocks until no put is reading the image: its completion is normally
// queued already; if not, one round trip finishes the put (or its error).
void WaitIdle(State::Image& im) {
    if (!im.busy) return;
    XEvent ev;
    // Takes just the matching event out of the queue; input events ahead of it stay there in order
    // for PollEvent.
    if (!XCheckIfEvent(g->dpy, &ev, IsCompletionOf, reinterpret_cast<XPointer>(&im))) {
        XSync(g->dpy, False);
        // After the sync the completion is queued if the put succeeded, and a failed put sends
        // none, so the result does not matter. The event must still be removed: left behind, it
        // could later mark the image idle while a newer put is reading it.
        XCheckIfEvent(g->dpy, &ev, IsCompletionOf, reinterpret_cast<XPointer>(&im));
    }
    im.busy = false;
}

// Handles completions that PollEvent reads before WaitIdle looks for them. Empty slots are skipped
// by their null image.
void NoteCompletion(const XEvent& ev) {
    for (State::Image& im : g->images)
        if (im.image && reinterpret_cast<const XShmCompletionEvent&>(ev).shmseg == im.shm.shmseg) im.busy = false;
}

// Releases the images in an order that matters: the server detaches first, and our mapping goes
// last. Does nothing when there are no images.
void FreeImage() {
    State& s = *g;
    if (!s.imageCount) return;
    if (s.imageIsShm) {
        for (int i = 0; i < s.imageCount; ++i) XShmDetach(s.dpy, &s.images[i].shm);
        XSync(s.dpy, False);  // every put is done and the server has let go
        XEvent ev;
        // Discards completions still queued for these segments, so that none is matched against
        // images made later.
        while (XCheckIfEvent(s.dpy, &ev, IsAnyCompletion, nullptr)) {
        }
        for (int i = 0; i < s.imageCount; ++i) {
            // For a shared image this frees the XImage structure and not the pixels; the shmdt
            // after it unmaps those. The segment was already marked for removal, so the last
            // detach frees it.
            XDestroyImage(s.images[i].image);
            shmdt(s.images[i].shm.shmaddr);
        }
    } else {
        // For the plain image XDestroyImage also frees the pixel buffer that EnsureImage got from
        // malloc.
        XDestroyImage(s.images[0].image);
    }
    for (State::Image& im : s.images) im = State::Image{};
    s.imageCount = 0;
    s.nextImage = 0;
    s.imageW = s.imageH = 0;
}

// Takes things down in order of dependence: input contexts before the input method they belong to,
// and everything before the connection. The windows need no calls, since the server destroys them
// when the connection closes. A second Close returns at once.
void Close() {
    if (!g) return;
    State& s = *g;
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

// The size and depth as Open read them; later changes of the screen mode are not followed here.
display::DesktopMode DesktopMode() { return display::DesktopMode{g->width, g->height, g->bpp}; }

int RefreshHz() { return g->refresh; }

// The terminating zero is not stored. An empty class name still creates the property, and its
// presence is what marks a window as running this platform. Nothing is flushed here, so a lone
// call goes out with the next flush.
void SetClassProperty(WindowId id, const char* className) {
    XChangeProperty(g->dpy, (Window)id, g->plonkadeClass, XA_STRING, 8, PropModeReplace, (const unsigned char*)className,
                    (int)strlen(className));
}

// Sets the title twice: WM_NAME from the bytes as given, which Matches reads from another process,
// and _NET_WM_NAME in UTF-8 for window managers. Child windows are ignored.
void SetTitle(WindowId id, const char* title) {
    Win* w = Find((Window)id);
    if (!w || !w->topLevel) return;
    XStoreName(g->dpy, (Window)id, title);
    std::string utf8 = Latin1ToUtf8(title);
    XChangeProperty(g->dpy, (Window)id, g->netWmName, g->utf8, 8, PropModeReplace, (const unsigned char*)utf8.data(),
                    (int)utf8.size());
    XFlush(g->dpy);
}

// Creates the window, sets the properties a window manager or another process reads, and registers
// it in State::windows. The window stays unmapped until MapWindow. Returns 0 if the server
// refused, for example because the parent has gone.
WindowId CreateWindow(const display::WindowDesc& d) {
    State& s = *g;
    Window parent = d.parent ? (Window)d.parent : s.root;
    bool foreignParent = d.parent && !Find(parent);
    XSetWindowAttributes a{};
    // Border pixel and colormap are given explicitly because their defaults come from the parent.
    // Inside a host with another visual or depth those defaults would make the creation fail with
    // BadMatch.
    unsigned long mask = CWEventMask | CWBorderPixel | CWColormap | CWOverrideRedirect;
    a.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                   FocusChangeMask | ExposureMask | StructureNotifyMask;
    a.border_pixel = 0;
    a.colormap = s.colormap;
    a.override_redirect = d.overrideRedirect ? True : False;
    if (d.hasBackground) {
        a.background_pixel = Pixel(d.background);
        mask |= CWBackPixel;
    } else {
        // With no background the server leaves exposed areas alone instead of filling them, so
        // nothing flashes up before the first present.
        a.background_pixmap = None;
        mask |= CWBackPixmap;
    }
    BeginTrap();
    // X rejects a width or height of 0, so the window gets at least 1 by 1. Win keeps the size
    // that was asked for until a ConfigureNotify arrives.
    Window w = XCreateWindow(s.dpy, parent, d.x, d.y, (unsigned)(d.width > 0 ? d.width : 1),
                             (unsigned)(d.height > 0 ? d.height : 1), 0, s.depth, InputOutput, s.visual, mask, &a);
    // Asks for the host's DestroyNotify, from which Translate learns that our window inside it has
    // gone.
    if (foreignParent) XSelectInput(s.dpy, parent, StructureNotifyMask);
    // XCreateWindow picks the id on our side and returns it even when the server refuses, so the
    // trap is what really tells success from failure.
    if (!EndTrap() || !w) {
        if (w) XDestroyWindow(s.dpy, w);
        return 0;
    }
    Win info;
    info.parent = parent;
    // An owned dialog has an owner but no parent, so it counts as top-level too.
    info.topLevel = !d.parent;
    info.overrideRedirect = d.overrideRedirect;
    info.width = d.width;
    info.height = d.height;
    SetClassProperty(w, d.className ? d.className : "");
    if (info.topLevel && !d.overrideRedirect) {
        XClassHint hint;
        hint.res_name = (char*)"plonkade";
        hint.res_class = (char*)(d.className && *d.className ? d.className : "Plonkade");
        XSetClassHint(s.dpy, w, &hint);
        // Asks the window manager to send a close message, which Translate turns into
        // CloseRequest, instead of cutting our connection.
        XSetWMProtocols(s.dpy, w, &s.wmDelete, 1);
        if (d.owner) XSetTransientForHint(s.dpy, w, (Window)d.owner);
        XSizeHints* size = XAllocSizeHints();
        size->flags = PPosition | PSize;
        size->x = d.x;
        size->y = d.y;
        size->width = d.width;
        size->height = d.height;
        XSetWMNormalHints(s.dpy, w, size);
        XFree(size);
        // The state property may be written directly while the window is still unmapped; the
        // window manager reads it when the window is mapped.
        if (d.topmost)
            XChangeProperty(s.dpy, w, s.netWmState, XA_ATOM, 32, PropModeReplace, (const unsigned char*)&s.netWmStateAbove, 1);
    }
    if (info.topLevel && s.xim)
        info.xic = XCreateIC(s.xim, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w, XNFocusWindow,
                             w, nullptr);
    // Registration has to come before SetTitle, which looks the window up and ignores one it does
    // not find.
    s.windows[w] = info;
    SetTitle(w, d.title ? d.title : "");
    XFlush(s.dpy);
    return w;
}

// Does nothing without a grab, so callers need not check first. grabLock keeps its value and
// applies again to the next grab.
void UngrabInput() {
    State& s = *g;
    if (!s.grabWindow) return;
    XUngrabKeyboard(s.dpy, CurrentTime);
    XUngrabPointer(s.dpy, CurrentTime);
    s.grabWindow = 0;
    XFlush(s.dpy);
}

// Drops our record of a window without destroying it on the server. Unknown ids are ignored.
void Forget(Window id) {
    State& s = *g;
    auto it = s.windows.find(id);
    if (it == s.windows.end()) return;
    if (it->second.xic) XDestroyIC(it->second.xic);
    s.windows.erase(it);
    // Clears grabWindow as well, so that a locked grab is not taken again for a window that has
    // gone.
    if (s.grabWindow == id) UngrabInput();
}

// Destroys one of our windows and all our windows inside it. The entries go first, so the
// DestroyNotify events that follow find nothing and no Destroyed event is reported for a
// destruction we asked for.
void DestroyWindow(WindowId id) {
    State& s = *g;
    if (!Find((Window)id)) return;
    // Our children go with it on the server; forget them here too.
    std::vector<Window> gone{(Window)id};
    // The list grows while it is scanned: children found for one entry are themselves searched for
    // children later. Indexing is required, since push_back may move the storage.
    for (size_t i = 0; i < gone.size(); ++i)
        for (auto& [w, info] : s.windows)
            if (info.parent == gone[i]) gone.push_back(w);
    for (Window w : gone) Forget(w);
    BeginTrap();
    XDestroyWindow(s.dpy, (Window)id);
    EndTrap();
}

// Shows or hides a window of ours; a top-level one is also raised when shown.
void MapWindow(WindowId id, bool visible) {
    State& s = *g;
    Win* w = Find((Window)id);
    if (!w) return;
    w->mapped = visible;
    if (visible) {
        if (w->topLevel) XMapRaised(s.dpy, (Window)id);
        else XMapWindow(s.dpy, (Window)id);
    } else {
        // Must come before the unmap. With grabWindow cleared, the FocusOut that reports the
        // ungrab cannot make Translate grab again under grabLock.
        if (s.grabWindow == (Window)id) UngrabInput();
        XUnmapWindow(s.dpy, (Window)id);
    }
    XFlush(s.dpy);
}

void MoveWindow(WindowId id, int x, int y, int width, int height) {
    Win* w = Find((Window)id);
    if (!w) return;
    // Stored at once, so a present right after the move clips to the new size instead of waiting
    // for ConfigureNotify.
    w->width = width;
    w->height = height;
    XMoveResizeWindow(g->dpy, (Window)id, x, y, (unsigned)(width > 0 ? width : 1), (unsigned)(height > 0 ? height : 1));
    XFlush(g->dpy);
}

// Answers from our records for our own windows and asks the server about others. The answer for a
// foreign window can be out of date as soon as it is returned.
bool WindowExists(WindowId id) {
    if (Find((Window)id)) return true;
    // X ids are 32-bit while WindowId can hold more. A larger value would be cut down in the
    // request and could name some other window.
    if (id == 0 || id > 0xFFFFFFFFull) return false;
    XWindowAttributes a;
    BeginTrap();
    Status st = XGetWindowAttributes(g->dpy, (Window)id, &a);
    return EndTrap() && st != 0;
}

void SetIcon(WindowId id, int width, int height, const uint32_t* argb) {
    // Xlib takes format 32 property data as an array of long, even where long has 64 bits, so the
    // pixels cannot be passed as they are. The layout is width, height, then the rows: a 32 by 32
    // icon takes 1026 elements.
    std::vector<long> data((size_t)width * height + 2);
    data[0] = width;
    data[1] = height;
    for (size_t i = 0; i < (size_t)width * height; ++i) data[i + 2] = (long)argb[i];
    XChangeProperty(g->dpy, (Window)id, g->netWmIcon, XA_CARDINAL, 32, PropModeReplace, (const unsigned char*)data.data(),
                    (int)data.size());
    XFlush(g->dpy);
}

// Changes what the server fills newly exposed areas with. What is already on the screen is not
// repainted.
void SetBackground(WindowId id, bool has, uint32_t xrgb) {
    if (!Find((Window)id)) return;
    if (has) XSetWindowBackground(g->dpy, (Window)id, Pixel(xrgb));
    else XSetWindowBackgroundPixmap(g->dpy, (Window)id, None);
    XFlush(g->dpy);
}

// Our own windows are answered from Win. A foreign one, such as a preview host, costs a query that
// fails if the window has gone.
bool ClientSize(WindowId id, int* width, int* height) {
    if (Win* w = Find((Window)id)) {
        *width = w->width;
        *height = w->height;
        return true;
    }
    if (id == 0 || id > 0xFFFFFFFFull) return false;
    XWindowAttributes a;
    BeginTrap();
    Status st = XGetWindowAttributes(g->dpy, (Window)id, &a);
    if (!EndTrap() || !st) return false;
    *width = a.width;
    *height = a.height;
    return true;
}

// Translates the window's corner to root coordinates. The position relative to the parent would
// not do, since a window manager may have put the window inside a frame. Works for foreign windows
// too.
bool ScreenOrigin(WindowId id, int* x, int* y) {
    if (id == 0 || id > 0xFFFFFFFFull) return false;
    Window child;
    BeginTrap();
    Bool ok = XTranslateCoordinates(g->dpy, (Window)id, g->root, 0, 0, x, y, &child);
    return EndTrap() && ok;
}

// Makes one shared image that both we and the server have mapped, or returns null with the segment
// released. The caller stores the result in im->image; this function fills in just im->shm.
XImage* NewShmImage(State::Image* im, int w, int h) {
    State& s = *g;
    // Created without pixels, because the segment's size depends on the bytes_per_line that Xlib
    // works out here.
    XImage* img = XShmCreateImage(s.dpy, s.visual, (unsigned)s.depth, ZPixmap, nullptr, &im->shm, (unsigned)w, (unsigned)h);
    if (!img) return nullptr;
    im->shm.shmid = shmget(IPC_PRIVATE, (size_t)img->bytes_per_line * h, IPC_CREAT | 0600);
    if (im->shm.shmid >= 0) {
        im->shm.shmaddr = img->data = (char*)shmat(im->shm.shmid, nullptr, 0);
        im->shm.readOnly = False;
        // shmat reports failure as -1, not as null.
        if (img->data != (char*)-1) {
            BeginTrap();
            XShmAttach(s.dpy, &im->shm);
            // A server that cannot map the segment, such as one on another machine, reports it as
            // an X error, so the attach has to be trapped.
            bool attached = EndTrap();
            // Must wait until the trap's sync shows that the server has dealt with the attach.
            // Marked for removal now, the segment cannot outlive both processes even if we crash.
            shmctl(im->shm.shmid, IPC_RMID, nullptr);  // freed once both sides detach
            if (attached) return img;
            shmdt(img->data);
        } else {
            shmctl(im->shm.shmid, IPC_RMID, nullptr);
        }
    }
    img->data = nullptr;
    XDestroyImage(img);
    return nullptr;
}

// Makes sure there are images of at least this size, keeping the present ones if they are large
// enough both ways. Returns false when not even a plain image could be allocated.
bool EnsureImage(int width, int height) {
    State& s = *g;
    if (s.imageCount && s.imageW >= width && s.imageH >= height) return true;
    // Grows to the larger of old and new in each direction: holding 640 by 480 and asked for 320
    // by 600 gives 640 by 600, so alternating sizes do not reallocate each time. Must be computed
    // before FreeImage, which resets imageW and imageH.
    int w = std::max(width, s.imageW), h = std::max(height, s.imageH);
    FreeImage();
    if (s.shmAvailable) {
        XImage* first = NewShmImage(&s.images[0], w, h);
        XImage* second = first ? NewShmImage(&s.images[1], w, h) : nullptr;
        if (second) {
            s.images[0].image = first;
            s.images[1].image = second;
            s.imageCount = 2;
            s.imageIsShm = true;
        } else if (first) {
            // One shared image is no use alone, since the turn-taking needs two. The server lets
            // go of it before our mapping is removed.
            XShmDetach(s.dpy, &s.images[0].shm);
            XSync(s.dpy, False);
            XDestroyImage(first);
            shmdt(s.images[0].shm.shmaddr);
        }
        if (!second) {
            for (State::Image& im : s.images) im = State::Image{};
            // Also ends later attempts: from here on EnsureImage goes straight to the plain image.
            s.shmAvailable = false;  // a remote server, or no segment to spare
        }
    }
    if (!s.imageCount) {
        XImage* img = XCreateImage(s.dpy, s.visual, (unsigned)s.depth, ZPixmap, 0, nullptr, (unsigned)w, (unsigned)h, 32, 0);
        if (!img) return false;
        // Allocated with malloc because XDestroyImage will release it with free.
        img->data = (char*)malloc((size_t)img->bytes_per_line * h);
        if (!img->data) {
            XDestroyImage(img);
            return false;
        }
        s.images[0].image = img;
        s.imageCount = 1;
        s.imageIsShm = false;
    }
    XImage* img = s.images[0].image;
    // Rows may be written as 32-bit words when the image has the same layout as XRGB8888.
    // Otherwise, as on a 16-bit visual with red at bit 11, each pixel goes through Pixel and
    // XPutPixel.
    s.direct = img->bits_per_pixel == 32 && s.rShift == 16 && s.gShift == 8 && s.bShift == 0 && img->byte_order == LSBFirst;
    s.imageW = w;
    s.imageH = h;
    return true;
}

// Clips to the window, writes each row through put(image, row, source
// pixels, count, stream) into the next free image and puts it. A frame
// larger than the cache is written streaming: the server reads it from
// memory either way.
template <typename Pixel, typename Put>
void PresentRows(WindowId id, int x, int y, int width, int height, const Pixel* pixels, int pitchBytes, Put put) {
    // Inside this template Pixel is the type of a source pixel and hides the packing function of
    // the same name, which is why the packing is left to the put callbacks.
    State& s = *g;
    Win* w = Find((Window)id);
    if (!w) return;
    // With x = -10, width = 100 and a window 80 wide, x0 is 0, x1 is 80 and 80 pixels are shown,
    // starting x0 - x = 10 pixels into each source row.
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + width, w->width), y1 = std::min(y + height, w->height);
    if (x0 >= x1 || y0 >= y1) return;
    int cw = x1 - x0, ch = y1 - y0;
    if (!EnsureImage(cw, ch)) return;
    State::Image& im = s.images[s.nextImage];
    // EnsureImage has to run before this, since new images reset nextImage and may change
    // imageCount. With one plain image the index stays 0.
    s.nextImage = (s.nextImage + 1) % s.imageCount;
    // Must come before the first row is written; otherwise the server could still be reading the
    // previous frame from the same memory.
    WaitIdle(im);
    XImage* img = im.image;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(pixels);
    // 1024 by 1024 pixels are exactly 4 MiB and are streamed, 1024 by 768 are not. The XPutPixel
    // path does not stream.
    const bool stream = s.direct && (size_t)cw * ch * 4 >= display::kStreamBytes;
    // The row offset is computed with sign, so a negative pitch walks up through a bottom-up
    // picture. Source rows above the window are skipped by y0 - y.
    for (int row = 0; row < ch; ++row)
        put(img, row, reinterpret_cast<const Pixel*>(base + (ptrdiff_t)(row + y0 - y) * pitchBytes) + (x0 - x), cw,
            stream);
    // Has to come before the put, which tells the server to read the rows.
    if (stream) display::EndStreaming();
    if (s.imageIsShm) {
        // The image may be larger than the frame, so just its top left part is sent. The final
        // True asks for the completion event on which WaitIdle depends.
        XShmPutImage(s.dpy, (Window)id, s.gc, img, 0, 0, x0, y0, (unsigned)cw, (unsigned)ch, True);
        im.busy = true;
    } else {
        XPutImage(s.dpy, (Window)id, s.gc, img, 0, 0, x0, y0, (unsigned)cw, (unsigned)ch);
    }
    XFlush(s.dpy);
}

// Shows XRGB8888 pixels, copying whole rows when the layouts agree and packing pixel by pixel when
// they do not.
void Present(WindowId id, int x, int y, int width, int height, const uint32_t* pixels, int pitchBytes) {
    PresentRows(id, x, y, width, height, pixels, pitchBytes, [](XImage* img, int row, const uint32_t* src, int n, bool stream) {
        char* dst = img->data + (size_t)row * img->bytes_per_line;
        if (g->direct) display::CopyRow(src, reinterpret_cast<uint32_t*>(dst), n, stream);
        else
            for (int i = 0; i < n; ++i) XPutPixel(img, i, row, Pixel(src[i]));
    });
}

// On a 5-6-5 visual the source is widened and then packed again without loss: blue 0x1F becomes
// 0xFF, and 0xFF >> 3 is 0x1F.
void Present565(WindowId id, int x, int y, int width, int height, const uint16_t* pixels, int pitchBytes) {
    PresentRows(id, x, y, width, height, pixels, pitchBytes, [](XImage* img, int row, const uint16_t* src, int n, bool stream) {
        char* dst = img->data + (size_t)row * img->bytes_per_line;
        if (g->direct) display::Widen565Row(src, reinterpret_cast<uint32_t*>(dst), n, stream);
        else
            for (int i = 0; i < n; ++i) XPutPixel(img, i, row, Pixel(display::Widen565(src[i])));
    });
}

// The server does the filling and clips to the window. Changing the GC's foreground does not
// affect the presents that share it, as a ZPixmap put ignores that colour.
void FillRect(WindowId id, int x, int y, int width, int height, uint32_t xrgb) {
    if (!Find((Window)id)) return;
    XSetForeground(g->dpy, g->gc, Pixel(xrgb));
    XFillRectangle(g->dpy, (Window)id, g->gc, x, y, (unsigned)width, (unsigned)height);
    XFlush(g->dpy);
}

// Takes keyboard and pointer together or neither. If one is refused the other is released, so that
// a half-held grab does not lock out other programs. Owner events are on, so events over our own
// windows still go to those windows.
bool GrabNow(Window w) {
    State& s = *g;
    int k = XGrabKeyboard(s.dpy, w, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    int p = XGrabPointer(s.dpy, w, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                         GrabModeAsync, None, None, CurrentTime);
    if (k == GrabSuccess && p == GrabSuccess) return true;
    if (k == GrabSuccess) XUngrabKeyboard(s.dpy, CurrentTime);
    if (p == GrabSuccess) XUngrabPointer(s.dpy, CurrentTime);
    return false;
}

// A window just mapped may not be viewable yet, and another client may
// hold a grab for a moment (a menu closing): try for about half a second.
bool GrabInput(WindowId id) {
    State& s = *g;
    if (!Find((Window)id)) return false;
    // Makes the server process a preceding MapWindow first; a grab on a window that is not
    // viewable is refused.
    XSync(s.dpy, False);
    // 50 attempts 10 ms apart. The calling thread sleeps in between and no events are translated
    // meanwhile.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (GrabNow((Window)id)) {
            s.grabWindow = (Window)id;
            // A window manager does not give focus to an override-redirect window, so we set it
            // ourselves.
            XSetInputFocus(s.dpy, (Window)id, RevertToParent, CurrentTime);
            XFlush(s.dpy);
            return true;
        }
        timespec ts{0, 10 * 1000000L};
        nanosleep(&ts, nullptr);
    }
    fprintf(stderr, "plonkade: could not grab the keyboard and pointer\n");
    return false;
}

// Our window (walking up from w), or 0.
Window OursFrom(Window w) {
    State& s = *g;
    // Stops at the root, or after 64 levels in case the tree changes during the walk. A level that
    // is not ours costs several round trips.
    for (int depth = 0; w && w != s.root && depth < 64; ++depth) {
        if (Find(w)) return w;
        Window rootRet, parent;
        Window* kids = nullptr;
        unsigned n = 0;
        BeginTrap();
        Status st = XQueryTree(s.dpy, w, &rootRet, &parent, &kids, &n);
        bool ok = EndTrap() && st;
        if (kids) XFree(kids);
        // The window vanished between two steps, so its ancestors can no longer be found out.
        if (!ok) return 0;
        w = parent;
    }
    return 0;
}

// Returns our outermost window around the focus, the id of another program's window if the focus
// is there, or 0 if no window has it.
WindowId FocusedTopLevel() {
    State& s = *g;
    Window focus;
    int revert;
    XGetInputFocus(s.dpy, &focus, &revert);
    // These two are special values and not window ids, so they must not reach OursFrom.
    if (focus == None || focus == PointerRoot) return 0;
    if (Window ours = OursFrom(focus)) {
        while (Win* w = Find(ours)) {
            // Also stops at a child whose parent is not ours, so a window inside a preview host
            // stands for itself.
            if (w->topLevel || !Find(w->parent)) break;
            ours = w->parent;
        }
        return ours;
    }
    return focus;
}

void Emit(const Event& e) { g->pending.push_back(e); }

// A window of ours destroyed by the server (its host died): report it and
// every window of ours inside it, innermost first.
void ReportDestroyed(Window gone) {
    State& s = *g;
    std::vector<Window> tree{gone};
    for (size_t i = 0; i < tree.size(); ++i)
        for (auto& [w, info] : s.windows)
            if (info.parent == tree[i]) tree.push_back(w);
    // Parents were added before their children, so going backwards reports the children first.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        // Comes before Emit: by the time the event is read, the window is already unknown here. A
        // further DestroyNotify for it finds nothing and is not reported twice.
        Forget(*it);
        Event e;
        e.type = EventType::Destroyed;
        e.window = *it;
        Emit(e);
    }
}

// Turns one X event into zero or more queued events, keeping Win, the image state and the grab up
// to date on the way.
void Translate(XEvent& ev) {
    State& s = *g;
    // The input method sees each event first and may keep it, as it does with the keys of an
    // unfinished composition. Those keys must not be reported as well.
    if (XFilterEvent(&ev, None)) return;
    // Tested apart from the switch because the number is known at run time and cannot be a case
    // label.
    if (ev.type == s.shmCompletion) {
        NoteCompletion(ev);
        return;
    }
    Event e;
    switch (ev.type) {
    case KeyPress:
    case KeyRelease: {
        Win* w = Find(ev.xkey.window);
        // Index 0 is the symbol without modifiers, so the key code does not change with Shift: on
        // a US layout Shift+1 still gives the code of 1, while the character below is '!'.
        KeySym sym = XLookupKeysym(&ev.xkey, 0);
        e.type = ev.type == KeyPress ? EventType::KeyDown : EventType::KeyUp;
        e.window = ev.xkey.window;
        e.vk = KeySymToVk(sym);
        // Key and mouse positions are in screen coordinates; those of Exposed are relative to the
        // window.
        e.x = ev.xkey.x_root;
        e.y = ev.xkey.y_root;
        if (ev.type == KeyPress) {
            char buf[16] = {};
            KeySym shifted;
            int n;
            if (w && w->xic && w->imEnabled) {
                Status st;
                n = Xutf8LookupString(w->xic, &ev.xkey, buf, sizeof buf - 1, &shifted, &st);
                // Decodes a two-byte UTF-8 sequence: 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9.
                // Longer sequences and strings of several characters match neither branch.
                if (n > 0 && ((unsigned char)buf[0] & 0xE0) == 0xC0 && n >= 2)
                    e.ch = (((unsigned char)buf[0] & 0x1F) << 6) | ((unsigned char)buf[1] & 0x3F);
                else if (n == 1) e.ch = (unsigned char)buf[0];
                // Two bytes reach up to 0x7FF, but characters are passed on as Latin-1. Anything
                // above that is dropped and the key is reported without a character.
                if (e.ch > 0xFF) e.ch = 0;
            } else {
                n = XLookupString(&ev.xkey, buf, sizeof buf - 1, &shifted, nullptr);
                if (n == 1) e.ch = (unsigned char)buf[0];
            }
        }
        Emit(e);
        break;
    }
    case MotionNotify:
        e.type = EventType::MouseMove;
        e.window = ev.xmotion.window;
        e.x = ev.xmotion.x_root;
        e.y = ev.xmotion.y_root;
        Emit(e);
        break;
    case ButtonPress:
    case ButtonRelease:
        e.window = ev.xbutton.window;
        e.x = ev.xbutton.x_root;
        e.y = ev.xbutton.y_root;
        if (ev.xbutton.button >= 1 && ev.xbutton.button <= 3) {
            e.type = ev.type == ButtonPress ? EventType::ButtonDown : EventType::ButtonUp;
            static const int kMap[4] = {0, 1, 2, 3};  // X: 1 left, 2 middle, 3 right
            e.button = kMap[ev.xbutton.button];
            Emit(e);
        } else if (ev.type == ButtonPress && (ev.xbutton.button == 4 || ev.xbutton.button == 5)) {
            e.type = EventType::Wheel;
            e.wheelDelta = ev.xbutton.button == 4 ? 120 : -120;
            Emit(e);
        }
        break;
    case FocusIn:
        // NotifyPointer means the focus follows the pointer and was not given to this window.
        if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab || ev.xfocus.detail == NotifyPointer) break;
        if (Win* w = Find(ev.xfocus.window); w && w->xic && w->imEnabled) XSetICFocus(w->xic);
        e.type = EventType::FocusGained;
        e.window = ev.xfocus.window;
        Emit(e);
        break;
    case FocusOut:
        // Has to be tested before the general ungrab filter below, which would swallow the notice.
        if (ev.xfocus.mode == NotifyUngrab && s.grabLock && s.grabWindow) {
            GrabNow(s.grabWindow);  // if it fails, the next ungrab notice tries again
            break;
        }
        // NotifyInferior says that the focus went to a window inside this one, so it has not left.
        if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab || ev.xfocus.detail == NotifyInferior ||
            ev.xfocus.detail == NotifyPointer)
            break;
        if (Win* w = Find(ev.xfocus.window); w && w->xic) XUnsetICFocus(w->xic);
        e.type = EventType::FocusLost;
        e.window = ev.xfocus.window;
        Emit(e);
        break;
    case Expose:
        e.type = EventType::Exposed;
        e.window = ev.xexpose.window;
        e.x = ev.xexpose.x;
        e.y = ev.xexpose.y;
        e.width = ev.xexpose.width;
        e.height = ev.xexpose.height;
        Emit(e);
        break;
    // The size is updated silently; the next present clips to it. Events about a foreign host also
    // arrive here and are skipped by Find.
    case ConfigureNotify:
        if (Win* w = Find(ev.xconfigure.window)) {
            w->width = ev.xconfigure.width;
            w->height = ev.xconfigure.height;
        }
        break;
    case DestroyNotify: {
        Window gone = ev.xdestroywindow.window;
        if (Find(gone)) {
            ReportDestroyed(gone);
        } else {
            // Here a foreign host has died. Our windows in it are collected first, because
            // ReportDestroyed erases from the map this loop walks.
            std::vector<Window> inside;
            for (auto& [w, info] : s.windows)
                if (info.parent == gone) inside.push_back(w);
            for (Window w : inside) ReportDestroyed(w);
        }
        break;
    }
    case ClientMessage:
        if (ev.xclient.message_type == s.wmProtocols && (Atom)ev.xclient.data.l[0] == s.wmDelete) {
            e.type = EventType::CloseRequest;
            e.window = ev.xclient.window;
            Emit(e);
        } else if (ev.xclient.message_type == s.plonkadeMessage && ev.xclient.format == 32) {
            e.type = EventType::ForeignMessage;
            e.window = ev.xclient.window;
            // Xlib delivers the 32-bit fields as long and extends the sign on 64-bit systems. The
            // cast restores the value sent: 0xFFFFFFFF may arrive as -1.
            e.message = (uint32_t)ev.xclient.data.l[0];
            e.wParam = (uint32_t)ev.xclient.data.l[1];
            e.lParam = (uint32_t)ev.xclient.data.l[2];
            Emit(e);
        }
        break;
    case MappingNotify:
        // Xlib keeps a copy of the keyboard layout; without this, keys would be looked up in the
        // old one after a change.
        XRefreshKeyboardMapping(&ev.xmapping);
        break;
    default: break;
    }
}

bool PollEvent(Event* out) {
    State& s = *g;
    // Reads on until something is queued for the caller, since many X events give nothing.
    // XPending does not block, so neither does this function.
    while (s.pending.empty() && XPending(s.dpy)) {
        XEvent ev;
        XNextEvent(s.dpy, &ev);
        Translate(ev);
    }
    if (s.pending.empty()) return false;
    *out = s.pending.front();
    s.pending.pop_front();
    return true;
}

void WaitEvents(int timeoutMs, int wakeFd) {
    State& s = *g;
    XFlush(s.dpy);
    // Xlib may already have read events from the socket into its own queue. poll would not see
    // those and would sleep although there is work.
    if (!s.pending.empty() || XPending(s.dpy)) return;
    pollfd p[2] = {{ConnectionNumber(s.dpy), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // A negative wakeFd means waiting on the connection alone. Nothing is read here: the caller
    // fetches events with PollEvent and empties wakeFd itself.
    poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs);
}

// Set per window. Showing the cursor again removes our blank one, and the window goes back to
// using its parent's.
void SetCursorVisible(WindowId id, bool visible) {
    if (!Find((Window)id)) return;
    if (visible) XUndefineCursor(g->dpy, (Window)id);
    else XDefineCursor(g->dpy, (Window)id, g->blank);
    XFlush(g->dpy);
}

bool QueryPointer(int* x, int* y) {
    Window rootRet, child;
    int wx, wy;
    unsigned mask;
    return XQueryPointer(g->dpy, g->root, &rootRet, &child, x, y, &wx, &wy, &mask);
}

// Without a source window the move is absolute, in root coordinates. The server reports it like a
// movement by the user, so a MouseMove may follow.
void WarpPointer(int x, int y) {
    XWarpPointer(g->dpy, None, g->root, 0, 0, 0, 0, x, y);
    XFlush(g->dpy);
}

void SetFocus(WindowId id) {
    Win* w = Find((Window)id);
    // The mapped flag weeds out hidden windows, but the server may still find the window not
    // viewable and refuse, so the request is trapped as well.
    if (!w || !w->mapped) return;
    BeginTrap();
    XSetInputFocus(g->dpy, (Window)id, RevertToParent, CurrentTime);
    EndTrap();
}

// Also works on another program's window. The whole sequence runs in one trap, because the window
// may vanish at any step.
void RaiseAndFocus(WindowId id) {
    State& s = *g;
    if (id == 0 || id > 0xFFFFFFFFull) return;
    BeginTrap();
    XRaiseWindow(s.dpy, (Window)id);
    Win* w = Find((Window)id);
    // A managed or foreign window is activated by asking the window manager. Override-redirect
    // windows are unknown to it, so raising and focusing them directly has to do.
    if (!w || !w->overrideRedirect) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = (Window)id;
        ev.xclient.message_type = s.netActiveWindow;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 1;
        ev.xclient.data.l[1] = CurrentTime;
        // Sent to the root with these masks because that is where a window manager listens for
        // such requests.
        XSendEvent(s.dpy, s.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    }
    XWindowAttributes a;
    // Setting the focus to a window that is not viewable is an error, for example while it is
    // minimized.
    if (XGetWindowAttributes(s.dpy, (Window)id, &a) && a.map_state == IsViewable)
        XSetInputFocus(s.dpy, (Window)id, RevertToParent, CurrentTime);
    EndTrap();
}

// Compares class and title without regard to case; a null argument matches anything. The class
// property must be present even then, so windows not running this platform do not match.
bool Matches(Window w, const char* className, const char* title) {
    std::string cls;
    if (!ReadStringProperty(w, g->plonkadeClass, &cls)) return false;
    if (className && strcasecmp(cls.c_str(), className) != 0) return false;
    if (!title) return true;
    char* name = nullptr;
    BeginTrap();
    Status st = XFetchName(g->dpy, w, &name);
    bool ok = EndTrap() && st && name && strcasecmp(name, title) == 0;
    if (name) XFree(name);
    return ok;
}

// Top-level windows sit under the root, or one or two levels down inside
// a window manager's frames.
Window Search(Window parent, int depth, const char* className, const char* title) {
    Window rootRet, parentRet;
    Window* kids = nullptr;
    unsigned n = 0;
    BeginTrap();
    Status st = XQueryTree(g->dpy, parent, &rootRet, &parentRet, &kids, &n);
    if (!EndTrap() || !st) return 0;
    Window found = 0;
    // XQueryTree lists children from bottom to top, so going backwards finds the topmost match
    // first.
    for (unsigned i = n; i-- > 0 && !found;) {
        std::string cls;
        if (ReadStringProperty(kids[i], g->plonkadeClass, &cls)) {
            // Windows of this process are passed over. One that carries the property is not
            // searched further, as what lies inside it is not top-level.
            if (!Find(kids[i]) && Matches(kids[i], className, title)) found = kids[i];
        } else if (depth < 2) {
            found = Search(kids[i], depth + 1, className, title);
        }
    }
    if (kids) XFree(kids);
    return found;
}

WindowId FindTopLevel(const char* className, const char* title) { return Search(g->root, 0, className, title); }

// Sends a message to a window of another process that runs this platform. True means the server
// accepted the event, not that the receiver acted on it.
bool PostForeign(WindowId id, uint32_t message, uint32_t wParam, uint32_t lParam) {
    State& s = *g;
    if (id == 0 || id > 0xFFFFFFFFull) return false;
    std::string cls;
    if (!ReadStringProperty((Window)id, s.plonkadeClass, &cls)) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = (Window)id;
    ev.xclient.message_type = s.plonkadeMessage;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)message;
    ev.xclient.data.l[1] = (long)wParam;
    ev.xclient.data.l[2] = (long)lParam;
    BeginTrap();
    // With an empty event mask the event goes to the client that created the window, whatever
    // events it selected.
    XSendEvent(s.dpy, (Window)id, False, NoEventMask, &ev);
    return EndTrap();
}

void Beep() {
    // Volume 0 is relative and means the user's own bell volume, not silence.
    XBell(g->dpy, 0);
    XFlush(g->dpy);
}

bool HasInputMethod() { return g && g->xim != nullptr; }

// Disabling takes effect at once. After enabling, the input context gets its focus back with the
// next FocusIn.
void SetInputMethodEnabled(WindowId id, bool enabled) {
    Win* w = Find((Window)id);
    if (!w) return;
    w->imEnabled = enabled;
    if (w->xic && !enabled) XUnsetICFocus(w->xic);
}

void SetGrabLock(bool locked) {
    State& s = *g;
    s.grabLock = locked;
    // Grabs again straight away in case the grab was lost before the lock was set. Unlocking does
    // not release a grab that is held.
    if (locked && s.grabWindow) GrabNow(s.grabWindow);
}

void Flush() {
    if (g) XFlush(g->dpy);
}

// Filled in by position, so the order must follow the members of display::Backend. A null entry is
// an operation this backend does not provide.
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
};

}  // namespace

}  // namespace x11

namespace display {
// Hands out the table without touching the server; the connection is made when its Open is called.
const Backend* X11Backend() { return &x11::kBackend; }
}  // namespace display
