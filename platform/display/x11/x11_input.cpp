// The x11 backend's input: keys, pointer, grabs, focus, and turning X
// events into the platform's.
//
// A full-screen window grabs the keyboard and pointer while it is mapped,
// so that input reaches the saver and no other client sees it. Another
// client may hold a grab when the saver starts (a menu, a game, a hostile
// program): the grab is then wanted but not held, and every look at the
// event queue tries again, at most every kGrabRetryMs, until both grabs are
// held; while it is not, a wait for events ends in time for the next try.
// A grab that ends behind our back (the server broke it) is wanted again.
#include "display/x11/x11_internal.h"

namespace x11 {

namespace {

const int kGrabRetryMs = 100;

int64_t MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

bool TakeGrab(Window w) {
    State& s = *g;
    if (!GrabNow(w)) return false;
    s.grabWindow = w;
    int revert;
    XGetInputFocus(s.dpy, &s.focusBeforeGrab, &revert);
    XSetInputFocus(s.dpy, w, RevertToParent, CurrentTime);
    XFlush(s.dpy);
    return true;
}

// The retry: one attempt when one is due, on a window that still is ours
// and mapped (the window layer withdraws the wish when it hides or destroys
// the window; a window the server destroyed goes here).
void KeepGrab() {
    State& s = *g;
    if (!s.grabWanted || s.grabWindow) return;
    Win* w = Find(s.grabWanted);
    if (!w) {
        XSelectInput(s.dpy, s.root, NoEventMask);
        s.grabWanted = 0;
        return;
    }
    int64_t now = MonotonicMs();
    if (!w->mapped || now < s.grabRetryAtMs) return;
    if (TakeGrab(s.grabWanted)) {
        fprintf(stderr, "plonkade: the keyboard and pointer are grabbed now\n");
        return;
    }
    s.grabRetryAtMs = now + kGrabRetryMs;
}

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


// Our window (walking up from w), or 0.
Window OursFrom(Window w) {
    State& s = *g;
    for (int depth = 0; w && w != s.root && depth < 64; ++depth) {
        if (Find(w)) return w;
        Window rootRet, parent;
        Window* kids = nullptr;
        unsigned n = 0;
        BeginTrap();
        Status st = XQueryTree(s.dpy, w, &rootRet, &parent, &kids, &n);
        bool ok = EndTrap() && st;
        if (kids) XFree(kids);
        if (!ok) return 0;
        w = parent;
    }
    return 0;
}


void Emit(const Event& e) { g->pending.push_back(e); }

// Focus notifications that a grab starting or ending makes. One "while
// grabbed" is not among them: it is any change while a grab is held, which
// is all of a full-screen run.
bool ByGrab(const XFocusChangeEvent& f) { return f.mode == NotifyGrab || f.mode == NotifyUngrab; }

// Whether the focus is now in a window of another program. None, PointerRoot
// and the root are nobody's. Under Xwayland the compositor's window manager
// undoes every focus change the compositor did not make, the saver's own
// included: it sets the focus back to the window the compositor focused
// (the one that had it before the saver's grab), or to None when that is a
// Wayland client's. The grab keeps the input ours meanwhile.
bool FocusWithAnotherProgram() {
    State& s = *g;
    Window focus = None;
    int revert;
    XGetInputFocus(s.dpy, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == s.root) return false;
    if (s.xwayland && s.grabWanted && focus == s.focusBeforeGrab) return false;
    return !IsCover(focus) && !OursFrom(focus);
}

// While a full-screen window wants the grab the root is watched too: focus
// that went to nobody (None, PointerRoot, the root) leaves our window
// without a word when it moves on, and only the root hears of that.
void RootFocus(const XFocusChangeEvent& f) {
    State& s = *g;
    if (ByGrab(f) || !s.grabWanted || !FocusWithAnotherProgram()) return;
    Event e;
    e.type = EventType::FocusLost;
    e.window = s.grabWanted;
    Emit(e);
}

// A window of ours destroyed by the server (its host died): report it and
// every window of ours inside it, innermost first.
void ReportDestroyed(Window gone) {
    State& s = *g;
    std::vector<Window> tree{gone};
    for (size_t i = 0; i < tree.size(); ++i)
        for (auto& [w, info] : s.windows)
            if (info.parent == tree[i]) tree.push_back(w);
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        Forget(*it);
        Event e;
        e.type = EventType::Destroyed;
        e.window = *it;
        Emit(e);
    }
}

void Translate(XEvent& ev) {
    State& s = *g;
    if (XFilterEvent(&ev, None)) return;
    if (ev.type == s.shmCompletion) {
        NoteCompletion(ev);
        return;
    }
    if (s.randrEvent >= 0 && (ev.type == s.randrEvent || ev.type == s.randrNotify)) {
        MonitorsChanged(ev);
        return;
    }
    if ((ev.type == FocusIn || ev.type == FocusOut) && ev.xfocus.window == s.root) {
        RootFocus(ev.xfocus);
        return;
    }
    Event e;
    switch (ev.type) {
    case KeyPress:
    case KeyRelease: {
        Win* w = Find(ev.xkey.window);
        KeySym sym = XLookupKeysym(&ev.xkey, 0);
        e.type = ev.type == KeyPress ? EventType::KeyDown : EventType::KeyUp;
        e.window = RouteInput(ev.xkey.window);
        e.vk = KeySymToVk(sym);
        e.x = ScreenX(ev.xkey.x_root);
        e.y = ScreenY(ev.xkey.y_root);
        if (ev.type == KeyPress) {
            char buf[16] = {};
            KeySym shifted;
            int n;
            if (w && w->xic && w->imEnabled) {
                Status st;
                n = Xutf8LookupString(w->xic, &ev.xkey, buf, sizeof buf - 1, &shifted, &st);
                if (n > 0 && ((unsigned char)buf[0] & 0xE0) == 0xC0 && n >= 2)
                    e.ch = (((unsigned char)buf[0] & 0x1F) << 6) | ((unsigned char)buf[1] & 0x3F);
                else if (n == 1) e.ch = (unsigned char)buf[0];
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
        e.window = RouteInput(ev.xmotion.window);
        e.x = ScreenX(ev.xmotion.x_root);
        e.y = ScreenY(ev.xmotion.y_root);
        Emit(e);
        break;
    case ButtonPress:
    case ButtonRelease:
        e.window = RouteInput(ev.xbutton.window);
        e.x = ScreenX(ev.xbutton.x_root);
        e.y = ScreenY(ev.xbutton.y_root);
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
        if (ByGrab(ev.xfocus) || ev.xfocus.detail == NotifyPointer) break;
        if (Win* w = Find(ev.xfocus.window); w && w->xic && w->imEnabled) XSetICFocus(w->xic);
        e.type = EventType::FocusGained;
        e.window = ev.xfocus.window;
        Emit(e);
        break;
    case FocusOut:
        if (ev.xfocus.mode == NotifyUngrab && s.grabWanted && s.grabWindow == ev.xfocus.window) {
            // Our keyboard grab ended without UngrabInput: take it again.
            if (!GrabNow(s.grabWindow)) {
                s.grabWindow = 0;
                s.grabRetryAtMs = MonotonicMs() + kGrabRetryMs;
            }
            break;
        }
        if (ByGrab(ev.xfocus) || ev.xfocus.detail == NotifyInferior || ev.xfocus.detail == NotifyPointer) break;
        if (!FocusWithAnotherProgram()) break;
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
            e.message = (uint32_t)ev.xclient.data.l[0];
            e.wParam = (uint32_t)ev.xclient.data.l[1];
            e.lParam = (uint32_t)ev.xclient.data.l[2];
            Emit(e);
        }
        break;
    case MappingNotify:
        XRefreshKeyboardMapping(&ev.xmapping);
        break;
    default: break;
    }
}


}  // namespace

void UngrabInput() {
    State& s = *g;
    if (s.grabWanted) XSelectInput(s.dpy, s.root, NoEventMask);
    s.grabWanted = 0;
    if (!s.grabWindow) return;
    XUngrabKeyboard(s.dpy, CurrentTime);
    XUngrabPointer(s.dpy, CurrentTime);
    s.grabWindow = 0;
    XFlush(s.dpy);
}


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
// hold a grab for a moment (a menu closing): try for about half a second
// here, then say so once and leave the rest to KeepGrab.
bool GrabInput(WindowId id) {
    State& s = *g;
    if (!Find((Window)id)) return false;
    s.grabWanted = (Window)id;
    XSelectInput(s.dpy, s.root, FocusChangeMask);
    XSync(s.dpy, False);
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (TakeGrab((Window)id)) return true;
        timespec ts{0, 10 * 1000000L};
        nanosleep(&ts, nullptr);
    }
    s.grabRetryAtMs = MonotonicMs() + kGrabRetryMs;
    fprintf(stderr,
            "plonkade: could not grab the keyboard and pointer (another program holds them); trying again "
            "until it lets go\n");
    return false;
}


WindowId FocusedTopLevel() {
    State& s = *g;
    Window focus;
    int revert;
    XGetInputFocus(s.dpy, &focus, &revert);
    if (focus == None || focus == PointerRoot) return 0;
    if (Window ours = OursFrom(focus)) {
        while (Win* w = Find(ours)) {
            if (w->topLevel || !Find(w->parent)) break;
            ours = w->parent;
        }
        return ours;
    }
    return focus;
}


bool PollEvent(Event* out) {
    State& s = *g;
    KeepGrab();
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
    if (!s.pending.empty() || XPending(s.dpy)) return;
    if (s.grabWanted && !s.grabWindow) {
        int untilRetry = (int)std::max<int64_t>(0, s.grabRetryAtMs - MonotonicMs());
        if (timeoutMs < 0 || untilRetry < timeoutMs) timeoutMs = untilRetry;
    }
    pollfd p[2] = {{ConnectionNumber(s.dpy), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs);
}

void SetCursorVisible(WindowId id, bool visible) {
    if (!Find((Window)id)) return;
    if (visible) XUndefineCursor(g->dpy, (Window)id);
    else XDefineCursor(g->dpy, (Window)id, g->blank);
    SetCoversCursor((Window)id, visible);
    XFlush(g->dpy);
}

bool QueryPointer(int* x, int* y) {
    Window rootRet, child;
    int wx, wy;
    unsigned mask;
    if (!XQueryPointer(g->dpy, g->root, &rootRet, &child, x, y, &wx, &wy, &mask)) return false;
    *x = ScreenX(*x);
    *y = ScreenY(*y);
    return true;
}

void WarpPointer(int x, int y) {
    XWarpPointer(g->dpy, None, g->root, 0, 0, 0, 0, x + g->originX, y + g->originY);
    XFlush(g->dpy);
}


bool HasInputMethod() { return g && g->xim != nullptr; }

void SetInputMethodEnabled(WindowId id, bool enabled) {
    Win* w = Find((Window)id);
    if (!w) return;
    w->imEnabled = enabled;
    if (w->xic && !enabled) XUnsetICFocus(w->xic);
}

// The grab is kept whether or not the saver locks; locking only makes the
// next attempt immediate.
void SetGrabLock(bool locked) {
    State& s = *g;
    if (locked) {
        s.grabRetryAtMs = 0;
        KeepGrab();
    }
}


}  // namespace x11
