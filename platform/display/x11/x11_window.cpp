// The x11 backend's windows: creation, hints and properties, geometry,
// raising, and finding and messaging windows of other processes.
//
// Every top-level window says who owns it (_NET_WM_PID, WM_CLIENT_MACHINE)
// and its title twice (WM_NAME, _NET_WM_NAME in UTF-8). A managed one also
// tells the window manager what the window's styles allow: one without a
// sizing border or a maximise box has equal minimum and maximum sizes and
// Motif hints without resizing, maximising (and minimising unless it has
// the box); a dialog box is typed _NET_WM_WINDOW_TYPE_DIALOG and stays
// transient for its owner. A window manager may still force another size;
// the window layer paints whatever size the window has.
#include "display/x11/x11_internal.h"

namespace x11 {

namespace {

// The Motif window manager hints: flags, functions, decorations, input mode, status.
constexpr long kMwmHintsFunctions = 1, kMwmHintsDecorations = 2;
constexpr long kMwmFuncResize = 2, kMwmFuncMove = 4, kMwmFuncMinimize = 8, kMwmFuncMaximize = 16, kMwmFuncClose = 32;
constexpr long kMwmDecorBorder = 2, kMwmDecorResizeH = 4, kMwmDecorTitle = 8, kMwmDecorMenu = 16,
               kMwmDecorMinimize = 32, kMwmDecorMaximize = 64;

void SetManagerHints(Window w, const display::WindowDesc& d) {
    State& s = *g;
    const bool fixed = !d.sizable && !d.maximizeBox;
    XSizeHints* size = XAllocSizeHints();
    size->flags = PPosition | PSize;
    size->x = d.x + s.originX;
    size->y = d.y + s.originY;
    size->width = d.width;
    size->height = d.height;
    if (fixed) {
        size->flags |= PMinSize | PMaxSize;
        size->min_width = size->max_width = std::max(d.width, 1);
        size->min_height = size->max_height = std::max(d.height, 1);
    }
    XSetWMNormalHints(s.dpy, w, size);
    XFree(size);

    long functions = kMwmFuncMove | kMwmFuncClose, decorations = kMwmDecorBorder | kMwmDecorTitle | kMwmDecorMenu;
    if (!fixed && d.sizable) {
        functions |= kMwmFuncResize;
        decorations |= kMwmDecorResizeH;
    }
    if (d.minimizeBox) {
        functions |= kMwmFuncMinimize;
        decorations |= kMwmDecorMinimize;
    }
    if (d.maximizeBox) {
        functions |= kMwmFuncMaximize;
        decorations |= kMwmDecorMaximize;
    }
    long motif[5] = {kMwmHintsFunctions | kMwmHintsDecorations, functions, decorations, 0, 0};
    XChangeProperty(s.dpy, w, s.motifWmHints, s.motifWmHints, 32, PropModeReplace, (const unsigned char*)motif, 5);
    if (d.dialog)
        XChangeProperty(s.dpy, w, s.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                        (const unsigned char*)&s.netWmWindowTypeDialog, 1);
}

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
    for (unsigned i = n; i-- > 0 && !found;) {
        std::string cls;
        if (ReadStringProperty(kids[i], g->plonkadeClass, &cls)) {
            if (!Find(kids[i]) && Matches(kids[i], className, title)) found = kids[i];
        } else if (depth < 2) {
            found = Search(kids[i], depth + 1, className, title);
        }
    }
    if (kids) XFree(kids);
    return found;
}


}  // namespace

// Every top-level window, override-redirect ones included, says whose it
// is: pagers, docks and screenshot tools group by WM_CLASS, and the
// desktop entry's StartupWMClass names the same class.
void SetProgramClassHint(Window w) {
    XClassHint hint;
    hint.res_name = (char*)"plonkade";
    hint.res_class = (char*)"Plonkade";
    XSetClassHint(g->dpy, w, &hint);
}

void SetOwnerProperties(Window w) {
    State& s = *g;
    long pid = (long)getpid();
    XChangeProperty(s.dpy, w, s.netWmPid, XA_CARDINAL, 32, PropModeReplace, (const unsigned char*)&pid, 1);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0 && host[0])
        XChangeProperty(s.dpy, w, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace, (const unsigned char*)host,
                        (int)strlen(host));
}

void Forget(Window id) {
    State& s = *g;
    auto it = s.windows.find(id);
    if (it == s.windows.end()) return;
    DropCovers(id);
    if (it->second.xic) XDestroyIC(it->second.xic);
    s.windows.erase(it);
    if (s.grabWindow == id) UngrabInput();
}

void SetClassProperty(WindowId id, const char* className) {
    XChangeProperty(g->dpy, (Window)id, g->plonkadeClass, XA_STRING, 8, PropModeReplace, (const unsigned char*)className,
                    (int)strlen(className));
}

void SetTitle(WindowId id, const char* title) {
    Win* w = Find((Window)id);
    if (!w || !w->topLevel) return;
    XStoreName(g->dpy, (Window)id, title);
    std::string utf8 = Latin1ToUtf8(title);
    XChangeProperty(g->dpy, (Window)id, g->netWmName, g->utf8, 8, PropModeReplace, (const unsigned char*)utf8.data(),
                    (int)utf8.size());
    XFlush(g->dpy);
}

WindowId CreateWindow(const display::WindowDesc& d) {
    State& s = *g;
    Window parent = d.parent ? (Window)d.parent : s.root;
    bool foreignParent = d.parent && !Find(parent);
    XSetWindowAttributes a{};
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
        a.background_pixmap = None;
        mask |= CWBackPixmap;
    }
    BeginTrap();
    // Top-level positions are screen coordinates; the screen starts at the primary monitor.
    int x = d.parent ? d.x : d.x + s.originX, y = d.parent ? d.y : d.y + s.originY;
    Window w = XCreateWindow(s.dpy, parent, x, y, (unsigned)(d.width > 0 ? d.width : 1),
                             (unsigned)(d.height > 0 ? d.height : 1), 0, s.depth, InputOutput, s.visual, mask, &a);
    if (foreignParent) XSelectInput(s.dpy, parent, StructureNotifyMask);
    if (!EndTrap() || !w) {
        if (w) XDestroyWindow(s.dpy, w);
        return 0;
    }
    Win info;
    info.parent = parent;
    info.topLevel = !d.parent;
    info.overrideRedirect = d.overrideRedirect;
    info.width = d.width;
    info.height = d.height;
    SetClassProperty(w, d.className ? d.className : "");
    if (info.topLevel) SetProgramClassHint(w);
    if (info.topLevel && !d.overrideRedirect) {
        XSetWMProtocols(s.dpy, w, &s.wmDelete, 1);
        if (d.owner) XSetTransientForHint(s.dpy, w, (Window)d.owner);
        SetManagerHints(w, d);
        if (d.topmost)
            XChangeProperty(s.dpy, w, s.netWmState, XA_ATOM, 32, PropModeReplace, (const unsigned char*)&s.netWmStateAbove, 1);
    }
    if (info.topLevel) SetOwnerProperties(w);
    if (d.fullScreen && info.topLevel) s.coverOwner = w;
    if (info.topLevel && s.xim)
        info.xic = XCreateIC(s.xim, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w, XNFocusWindow,
                             w, nullptr);
    s.windows[w] = info;
    SetTitle(w, d.title ? d.title : "");
    XFlush(s.dpy);
    return w;
}


void DestroyWindow(WindowId id) {
    State& s = *g;
    if (!Find((Window)id)) return;
    // Our children go with it on the server; forget them here too.
    std::vector<Window> gone{(Window)id};
    for (size_t i = 0; i < gone.size(); ++i)
        for (auto& [w, info] : s.windows)
            if (info.parent == gone[i]) gone.push_back(w);
    for (Window w : gone) Forget(w);
    BeginTrap();
    XDestroyWindow(s.dpy, (Window)id);
    EndTrap();
}

void MapWindow(WindowId id, bool visible) {
    State& s = *g;
    Win* w = Find((Window)id);
    if (!w) return;
    w->mapped = visible;
    if (visible) {
        if (w->topLevel) XMapRaised(s.dpy, (Window)id);
        else XMapWindow(s.dpy, (Window)id);
        if (s.coverOwner == (Window)id) CoverMonitors((Window)id, true);
    } else {
        if (s.grabWindow == (Window)id) UngrabInput();
        if (s.coverOwner == (Window)id) CoverMonitors((Window)id, false);
        XUnmapWindow(s.dpy, (Window)id);
    }
    XFlush(s.dpy);
}

void MoveWindow(WindowId id, int x, int y, int width, int height) {
    Win* w = Find((Window)id);
    if (!w) return;
    w->width = width;
    w->height = height;
    if (w->topLevel) {
        x += g->originX;
        y += g->originY;
    }
    XMoveResizeWindow(g->dpy, (Window)id, x, y, (unsigned)(width > 0 ? width : 1), (unsigned)(height > 0 ? height : 1));
    XFlush(g->dpy);
}

bool WindowExists(WindowId id) {
    if (Find((Window)id)) return true;
    if (id == 0 || id > 0xFFFFFFFFull) return false;
    XWindowAttributes a;
    BeginTrap();
    Status st = XGetWindowAttributes(g->dpy, (Window)id, &a);
    return EndTrap() && st != 0;
}

void SetIcon(WindowId id, int width, int height, const uint32_t* argb) {
    std::vector<long> data((size_t)width * height + 2);
    data[0] = width;
    data[1] = height;
    for (size_t i = 0; i < (size_t)width * height; ++i) data[i + 2] = (long)argb[i];
    XChangeProperty(g->dpy, (Window)id, g->netWmIcon, XA_CARDINAL, 32, PropModeReplace, (const unsigned char*)data.data(),
                    (int)data.size());
    // The covers of a full-screen window are its own, icon included.
    if (Win* w = Find((Window)id)) {
        w->icon = std::move(data);
        if (g->coverOwner == (Window)id) SetCoversIcon((Window)id);
    }
    XFlush(g->dpy);
}

void SetBackground(WindowId id, bool has, uint32_t xrgb) {
    if (!Find((Window)id)) return;
    if (has) XSetWindowBackground(g->dpy, (Window)id, Pixel(xrgb));
    else XSetWindowBackgroundPixmap(g->dpy, (Window)id, None);
    XFlush(g->dpy);
}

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

bool ScreenOrigin(WindowId id, int* x, int* y) {
    if (id == 0 || id > 0xFFFFFFFFull) return false;
    Window child;
    BeginTrap();
    Bool ok = XTranslateCoordinates(g->dpy, (Window)id, g->root, 0, 0, x, y, &child);
    if (!EndTrap() || !ok) return false;
    *x = ScreenX(*x);
    *y = ScreenY(*y);
    return true;
}

void SetFocus(WindowId id) {
    Win* w = Find((Window)id);
    if (!w || !w->mapped) return;
    BeginTrap();
    XSetInputFocus(g->dpy, (Window)id, RevertToParent, CurrentTime);
    EndTrap();
}

void RaiseAndFocus(WindowId id) {
    State& s = *g;
    if (id == 0 || id > 0xFFFFFFFFull) return;
    BeginTrap();
    XRaiseWindow(s.dpy, (Window)id);
    Win* w = Find((Window)id);
    if (!w || !w->overrideRedirect) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = (Window)id;
        ev.xclient.message_type = s.netActiveWindow;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 1;
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(s.dpy, s.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    }
    XWindowAttributes a;
    if (XGetWindowAttributes(s.dpy, (Window)id, &a) && a.map_state == IsViewable)
        XSetInputFocus(s.dpy, (Window)id, RevertToParent, CurrentTime);
    EndTrap();
}


WindowId FindTopLevel(const char* className, const char* title) { return Search(g->root, 0, className, title); }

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
    XSendEvent(s.dpy, (Window)id, False, NoEventMask, &ev);
    return EndTrap();
}


}  // namespace x11
