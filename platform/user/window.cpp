// Window classes and windows: creation, destruction, showing, activation
// and focus, geometry, window longs and text.
//
// A window is a record keyed by its display id (the HWND value). Its
// rectangle is relative to its parent's client area (or the screen), and
// there is no non-client area: client size is window size. Creation sends
// WM_NCCREATE and WM_CREATE before the window is shown; a visible window
// is then shown (WM_SHOWWINDOW, activation for top-level windows) and gets
// WM_SIZE and WM_MOVE. Destruction follows the order the system documents:
// owned windows, then WM_DESTROY to the window and then to its children as
// they go, then WM_NCDESTROY children first and the window last.
//
// Activation: the application is active while one of its top-level windows
// is; becoming active or inactive sends WM_ACTIVATEAPP to every top-level
// window of ours. When the active window goes away, its owner (or another
// shown window of ours) takes over before the application gives up.
#include <string.h>

#include <algorithm>

#include "display/backend.h"
#include "gdi/gdi_internal.h"
#include "kernel/root.h"
#include "user/user_internal.h"
#include "user/user_private.h"

namespace user {

namespace {

// Null until SetIconPixelsProvider installs one; until then windows are created without an icon.
bool (*g_iconProvider)(HICON, int*, int*, const uint32_t**) = nullptr;

display::WindowId Id(HWND h) { return (display::WindowId)(uintptr_t)h; }

// Accepts either an atom or a name, and names match without regard to case. The pointer stays good
// until UnregisterClassA erases the class.
WindowClass* FindClass(LPCSTR name) {
    State& s = S();
    for (auto& c : s.classes) {
        if (IS_INTRESOURCE(name) ? c->atom == (ATOM)(uintptr_t)name : lstrcmpiA(c->name.c_str(), name) == 0)
            return c.get();
    }
    return nullptr;
}

// The window may reach past the screen edges. On a 1920 by 1080 screen, x = -10 with a width of
// 1940 still covers, since the right edge lands at 1930.
bool Covers(int x, int y, int w, int h) {
    display::DesktopMode m = display::GetDesktopMode();
    return x <= 0 && y <= 0 && x + w >= m.width && y + h >= m.height;
}

// Marks the whole client area of the window and its visible descendants for erasing and painting,
// replacing any smaller update rectangle. A hidden window ends the descent, so its children keep
// their state.
void InvalidateTree(HWND h) {
    Window* w = Find(h);
    if (!w || !(w->style & WS_VISIBLE)) return;
    w->invalid = true;
    w->erase = true;
    w->update = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    for (HWND c : std::vector<HWND>(w->children)) InvalidateTree(c);
}

// A window counts as inside itself. The walk ends at a foreign parent, because Find knows only our
// windows.
bool IsInside(HWND h, HWND ancestor) {
    for (Window* w = Find(h); w; w = Find(w->parent))
        if (w->hwnd == ancestor) return true;
    return false;
}

// Chooses who becomes active when `leaving` is hidden or destroyed. A visible owner comes first,
// then another visible and enabled top-level window; without either, the application becomes
// inactive.
void ActivateNext(HWND leaving) {
    State& s = S();
    Window* w = Find(leaving);
    HWND next = nullptr;
    if (w && w->owner) {
        Window* o = Find(w->owner);
        if (o && !o->destroying && (o->style & WS_VISIBLE)) next = o->hwnd;
    }
    if (!next) {
        // Going backwards through the creation order prefers the newest window.
        for (auto it = s.creationOrder.rbegin(); it != s.creationOrder.rend(); ++it) {
            Window* c = Find(*it);
            if (c && c->hwnd != leaving && !c->parent && !c->destroying && (c->style & WS_VISIBLE) &&
                !(c->style & WS_DISABLED) && !IsInside(c->hwnd, leaving)) {
                next = c->hwnd;
                break;
            }
        }
    }
    if (next) ActivateWindow(next);
    else DeactivateApp();
}

// Takes the last traces of a window out of the state: timers, queued messages, focus, activation,
// the parent's child list and the class count. It sends no messages, so the Window pointer stays
// good until the erase.
void Remove(HWND h) {
    State& s = S();
    Window* w = Find(h);
    if (!w) return;
    s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(), [h](const Timer& t) { return t.hwnd == h; }),
                   s.timers.end());
    s.posted.erase(std::remove_if(s.posted.begin(), s.posted.end(), [h](const MSG& m) { return m.hwnd == h; }),
                   s.posted.end());
    s.input.erase(std::remove_if(s.input.begin(), s.input.end(), [h](const InputMessage& m) { return m.msg.hwnd == h; }),
                  s.input.end());
    if (s.focus == h) s.focus = nullptr;
    if (s.active == h) s.active = nullptr;
    if (Window* p = Find(w->parent)) p->children.erase(std::remove(p->children.begin(), p->children.end(), h), p->children.end());
    s.creationOrder.erase(std::remove(s.creationOrder.begin(), s.creationOrder.end(), h), s.creationOrder.end());
    if (w->cls) --w->cls->windows;
    // Copied out first because erasing the map entry frees the Window. The release function then
    // runs when the handle can no longer be found.
    void* internal = w->internal;
    void (*release)(void*) = w->releaseInternal;
    s.windows.erase(h);
    if (release && internal) release(internal);
}

// Sends WM_DESTROY parent first, so a parent's handler can still reach its children. The
// `destroying` mark makes a DestroyWindow call on the same window from a handler return without
// doing anything.
void SendDestroyTree(HWND h) {
    Window* w = Find(h);
    if (!w) return;
    w->destroying = true;
    SendMessageA(h, WM_DESTROY, 0, 0);
    // The handler may have changed the window tree, so the record is looked up again and the child
    // list is copied only now.
    w = Find(h);
    if (!w) return;
    for (HWND c : std::vector<HWND>(w->children)) SendDestroyTree(c);
}

// Runs after SendDestroyTree, children before parents. Each record is removed only once its
// WM_NCDESTROY has returned, so private data from SetWindowInternal is still available in that
// handler.
void SendNcDestroyTree(HWND h) {
    Window* w = Find(h);
    if (!w) return;
    for (HWND c : std::vector<HWND>(w->children)) SendNcDestroyTree(c);
    if (Find(h)) SendMessageA(h, WM_NCDESTROY, 0, 0);
    Remove(h);
}

// Shared by DestroyWindow and failed creation. `sendDestroy` is false when WM_NCCREATE refused the
// window: it never got WM_CREATE, so it gets no WM_DESTROY either, only WM_NCDESTROY.
void Destroy(HWND h, bool sendDestroy) {
    State& s = S();
    Window* w = Find(h);
    if (!w) return;
    // Set before any message goes out, so nested DestroyWindow calls return early and activation
    // passes this window over.
    w->destroying = true;
    // The owned windows are collected first, because destroying one removes it from creationOrder
    // and would upset the loop.
    std::vector<HWND> owned;
    for (HWND o : s.creationOrder)
        if (Window* ow = Find(o); ow && ow->owner == h && !ow->destroying) owned.push_back(o);
    for (HWND o : owned) DestroyWindow(o);

    // Destroying the owned windows ran window procedures, which may have changed anything, so the
    // old pointer is not used again.
    w = Find(h);
    if (!w) return;
    if (w->style & WS_VISIBLE) {
        // The window is hidden without WM_SHOWWINDOW. A full-screen window also gives back the
        // input grab it took when shown.
        w->style &= ~WS_VISIBLE;
        if (const display::Backend* b = display::Active()) {
            b->mapWindow(Id(h), false);
            if (w->fullScreen) b->ungrabInput();
        }
    }
    // Also covers focus held by a descendant. It is cleared before the message, so GetFocus in the
    // WM_KILLFOCUS handler already returns null.
    if (s.focus && IsInside(s.focus, h)) {
        HWND old = s.focus;
        s.focus = nullptr;
        SendMessageA(old, WM_KILLFOCUS, 0, 0);
    }
    // Done while the record still exists, so the leaving window can receive its deactivation
    // messages.
    if (s.active == h) ActivateNext(h);
    w = Find(h);
    if (!w) return;
    // The low word carries WM_DESTROY and the high word the child's id. Foreign parents are not
    // notified, since Find does not return them.
    if (w->parent && !(w->exStyle & WS_EX_NOPARENTNOTIFY) && Find(w->parent))
        SendMessageA(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, (WORD)w->id), (LPARAM)h);
    if (sendDestroy) SendDestroyTree(h);
    SendNcDestroyTree(h);
    // The display window goes last, so its id stays valid while the handlers above run.
    if (const display::Backend* b = display::Active()) b->destroyWindow(Id(h));
}

}  // namespace

// The single way to the shared state, which reads the user settings on first use. The flag is set
// before ReadUserSettings so that a call to S() from there would not start the reading again.
State& S() {
    State& s = platform::root().user;
    if (!s.envRead) {
        s.envRead = true;
        ReadUserSettings(s);
    }
    return s;
}

// Goes to the root directly and so does not trigger the settings read in S(). The result is null
// for foreign windows and for ours once Remove has run.
Window* Find(HWND hwnd) {
    if (!hwnd) return nullptr;
    auto& m = platform::root().user.windows;
    auto it = m.find(hwnd);
    return it == m.end() ? nullptr : it->second.get();
}

// Stops at the last window that is ours, so a child of a foreign window is its own top level here.
// Null when the handle is not ours.
HWND TopLevelOf(HWND hwnd) {
    Window* w = Find(hwnd);
    while (w && w->parent && Find(w->parent)) w = Find(w->parent);
    return w ? w->hwnd : nullptr;
}

// Needs an active display to ask. Without one, a handle that is not ours is not reported as
// foreign.
bool IsForeign(HWND hwnd) {
    if (!hwnd || Find(hwnd)) return false;
    const display::Backend* b = display::Active();
    return b && b->windowExists(Id(hwnd));
}

// A child adds its offset to its parent's origin, recursively: a parent at (100, 50) and a child
// at (10, 20) give (110, 70). A foreign parent is resolved by asking the display.
bool ClientOrigin(HWND hwnd, POINT* origin) {
    Window* w = Find(hwnd);
    const display::Backend* b = display::Active();
    if (!w) {
        int x, y;
        if (!b || !b->screenOrigin(Id(hwnd), &x, &y)) return false;
        *origin = POINT{x, y};
        return true;
    }
    if (!w->parent) {
        int x, y;
        // For a top-level window the display's answer is preferred to the stored rectangle, which
        // serves only when the display cannot tell.
        if (b && b->screenOrigin(Id(hwnd), &x, &y)) *origin = POINT{x, y};
        else *origin = POINT{w->rect.left, w->rect.top};
        return true;
    }
    POINT p;
    if (!ClientOrigin(w->parent, &p)) return false;
    *origin = POINT{p.x + w->rect.left, p.y + w->rect.top};
    return true;
}

// Makes one of our top-level windows active, first waking the application if needed. Child windows
// and windows being destroyed are ignored, so callers pass the result of TopLevelOf.
void ActivateWindow(HWND hwnd) {
    State& s = S();
    Window* w = Find(hwnd);
    if (!w || w->parent || w->destroying) return;
    if (!s.appActive) {
        // Set before the messages, so a handler that activates a window does not send
        // WM_ACTIVATEAPP a second time.
        s.appActive = true;
        // The handles are copied because handlers may create or destroy windows during the loop.
        // Each one is looked up again before its message.
        for (HWND t : std::vector<HWND>(s.creationOrder))
            if (Window* tw = Find(t); tw && !tw->parent) SendMessageA(t, WM_ACTIVATEAPP, TRUE, 0);
    }
    if (s.active != hwnd) {
        HWND old = s.active;
        // The new window is recorded first, then the old one is told it is inactive, then the new
        // one that it is active. A handler asking for the foreground window therefore sees the new
        // state.
        s.active = hwnd;
        if (Find(old)) {
            SendMessageA(old, WM_NCACTIVATE, FALSE, 0);
            SendMessageA(old, WM_ACTIVATE, WA_INACTIVE, (LPARAM)hwnd);
        }
        // The old window's handlers may have destroyed the new one. Remove has then cleared
        // `active`, and nothing is left to activate.
        if (!Find(hwnd)) return;
        SendMessageA(hwnd, WM_NCACTIVATE, TRUE, 0);
        SendMessageA(hwnd, WM_ACTIVATE, WA_ACTIVE, (LPARAM)old);
    }
    // Display focus is requested even if the window was already active, but only while it is
    // visible.
    w = Find(hwnd);
    if (w && (w->style & WS_VISIBLE))
        if (const display::Backend* b = display::Active(); b && b->setFocus) b->setFocus(Id(hwnd));
}

// Reverses ActivateWindow: the active window is told first, then every top-level window gets
// WM_ACTIVATEAPP, and the focus is taken away last. Both state fields are cleared before the first
// message.
void DeactivateApp() {
    State& s = S();
    if (!s.appActive) return;
    s.appActive = false;
    HWND old = s.active;
    s.active = nullptr;
    if (Find(old)) {
        SendMessageA(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageA(old, WM_ACTIVATE, WA_INACTIVE, 0);
    }
    for (HWND t : std::vector<HWND>(s.creationOrder))
        if (Window* tw = Find(t); tw && !tw->parent) SendMessageA(t, WM_ACTIVATEAPP, FALSE, 0);
    // Read after the messages above, since their handlers may have moved the focus.
    if (HWND f = s.focus) {
        s.focus = nullptr;
        if (Find(f)) SendMessageA(f, WM_KILLFOCUS, 0, 0);
    }
}

// Changes visibility and returns what it was before, which is also what ShowWindow reports.
// Creation uses it for the first showing.
BOOL ShowInternal(HWND hwnd, bool show, bool activate) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    bool was = (w->style & WS_VISIBLE) != 0;
    // No change of visibility means no WM_SHOWWINDOW and no mapping, though showing a visible
    // top-level window can still activate it.
    if (show == was) {
        if (show && activate && !w->parent && S().active != hwnd) ActivateWindow(hwnd);
        return was;
    }
    // Sent while the style bit still has its old value. The handler may destroy the window, hence
    // the new lookup.
    SendMessageA(hwnd, WM_SHOWWINDOW, show, 0);
    w = Find(hwnd);
    if (!w) return was;
    const display::Backend* b = display::Active();
    if (show) {
        // The bit must be set before InvalidateTree, which skips hidden windows, and before
        // ActivateWindow, which asks for display focus only for visible ones.
        w->style |= WS_VISIBLE;
        if (b) b->mapWindow(Id(hwnd), true);
        InvalidateTree(hwnd);
        if (w->fullScreen && b) b->grabInput(Id(hwnd));
        if (!w->parent && activate) ActivateWindow(hwnd);
    } else {
        w->style &= ~WS_VISIBLE;
        if (b) {
            b->mapWindow(Id(hwnd), false);
            if (w->fullScreen) b->ungrabInput();
        }
        State& s = S();
        // Focus inside the hidden part moves to the top-level window. If the hidden window is
        // itself the top level, the focus is dropped instead.
        if (s.focus && IsInside(s.focus, hwnd)) {
            HWND top = TopLevelOf(hwnd);
            SetFocus(top != hwnd ? top : nullptr);
        }
        if (s.active == hwnd) ActivateNext(hwnd);
    }
    return was;
}

// Attaches the data and the function that Remove calls with it. Replacing earlier data does not
// release it, so the caller must do that.
void SetWindowInternal(HWND hwnd, void* data, void (*release)(void*)) {
    if (Window* w = Find(hwnd)) {
        w->internal = data;
        w->releaseInternal = release;
    }
}

void* GetWindowInternal(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->internal : nullptr;
}

void MarkDialogWindow(HWND hwnd) {
    if (Window* w = Find(hwnd)) w->dialog = true;
}

// Does nothing when the display has no icon support, the window is not ours or the image is empty.
void SetWindowIconPixels(HWND hwnd, int width, int height, const uint32_t* argb) {
    const display::Backend* b = display::Active();
    if (b && b->setIcon && Find(hwnd) && argb && width > 0 && height > 0) b->setIcon(Id(hwnd), width, height, argb);
}

void SetIconPixelsProvider(bool (*provider)(HICON, int*, int*, const uint32_t**)) { g_iconProvider = provider; }

// The display learns only whether there is a context at all: null turns the input method off for
// this window, anything else turns it on.
HIMC AssociateInputContext(HWND hwnd, HIMC context) {
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    HIMC old = w->inputContext;
    w->inputContext = context;
    const display::Backend* b = display::Active();
    if (b && b->setInputMethodEnabled) b->setInputMethodEnabled(Id(hwnd), context != nullptr);
    return old;
}

}  // namespace user

using namespace user;

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
    // A class must have a real name, not an atom, and a window procedure. The extra bytes per
    // window are limited to 4096.
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName || !wc->lpfnWndProc ||
        wc->cbClsExtra < 0 || wc->cbWndExtra < 0 || wc->cbWndExtra > 4096) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (FindClass(wc->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    State& s = S();
    auto c = std::make_unique<WindowClass>();
    c->name = wc->lpszClassName;
    c->atom = s.nextAtom++;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->clsExtra = wc->cbClsExtra;
    c->wndExtra = wc->cbWndExtra;
    c->instance = wc->hInstance;
    c->icon = wc->hIcon;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    // Taken before the move, which leaves `c` empty.
    ATOM atom = c->atom;
    s.classes.push_back(std::move(c));
    return atom;
}

BOOL WINAPI UnregisterClassA(LPCSTR name, HINSTANCE) {
    State& s = S();
    WindowClass* c = FindClass(name);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Each Window holds a plain pointer to its class, so a class may be erased only when no window
    // uses it.
    if (c->windows > 0) {
        SetLastError(1412);  // ERROR_CLASS_HAS_WINDOWS
        return FALSE;
    }
    s.classes.erase(std::remove_if(s.classes.begin(), s.classes.end(), [c](auto& p) { return p.get() == c; }),
                    s.classes.end());
    return TRUE;
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                            int height, HWND parentArg, HMENU menu, HINSTANCE instance, LPVOID param) {
    State& s = S();
    const display::Backend* b = display::Active();
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    WindowClass* cls = className ? FindClass(className) : nullptr;
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return nullptr;
    }
    bool child = (style & WS_CHILD) != 0;
    HWND parent = nullptr, owner = nullptr;
    if (parentArg) {
        Window* pw = Find(parentArg);
        bool foreign = !pw && b->windowExists(Id(parentArg));
        if ((!pw && !foreign) || (pw && pw->destroying)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (child) parent = parentArg;
        else owner = pw ? TopLevelOf(parentArg) : parentArg;
    } else if (child) {
        SetLastError(1406);  // ERROR_TLW_WITH_WSCHILD
        return nullptr;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);

    Window* ownerWindow = Find(owner);
    display::WindowDesc d;
    d.parent = Id(parent);
    d.owner = Id(owner);
    d.x = x;
    d.y = y;
    d.width = width;
    d.height = height;
    d.topmost = (exStyle & WS_EX_TOPMOST) != 0;
    bool fullScreen = !child && (style & WS_POPUP) && (exStyle & WS_EX_TOPMOST) && Covers(x, y, width, height);
    d.overrideRedirect = fullScreen || (ownerWindow && ownerWindow->unmanaged);
    d.fullScreen = fullScreen;
    d.sizable = (style & WS_THICKFRAME) != 0;
    d.minimizeBox = (style & WS_MINIMIZEBOX) != 0;
    d.maximizeBox = (style & WS_MAXIMIZEBOX) != 0;
    d.dialog = (exStyle & WS_EX_DLGMODALFRAME) != 0;
    uint32_t bg;
    d.hasBackground = gdi::BrushColour(cls->background, &bg);
    d.background = d.hasBackground ? bg : 0;
    d.title = (windowName && !IS_INTRESOURCE(windowName)) ? windowName : "";
    d.className = cls->name.c_str();
    display::WindowId id = b->createWindow(d);
    if (!id) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HWND hwnd = (HWND)(uintptr_t)id;
    if (!child) b->setClassProperty(id, cls->name.c_str());

    auto w = std::make_unique<Window>();
    w->hwnd = hwnd;
    w->cls = cls;
    w->proc = cls->proc;
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->parent = parent;
    w->owner = owner;
    w->rect = RECT{x, y, x + width, y + height};
    w->instance = instance;
    w->id = (LONG_PTR)menu;
    w->extra.assign((size_t)cls->wndExtra, 0);
    w->fullScreen = fullScreen;
    w->unmanaged = d.overrideRedirect;
    w->dc.hwnd = hwnd;
    if (b->hasInputMethod && b->hasInputMethod()) w->inputContext = (HIMC)hwnd;
    s.windows[hwnd] = std::move(w);
    s.creationOrder.push_back(hwnd);
    if (Window* pw = Find(parent)) pw->children.push_back(hwnd);
    ++cls->windows;
    ApplyCursorTo(hwnd);

    if (!child && g_iconProvider) {
        int iw = 0, ih = 0;
        const uint32_t* argb = nullptr;
        if (g_iconProvider(cls->icon, &iw, &ih, &argb)) SetWindowIconPixels(hwnd, iw, ih, argb);
    }

    CREATESTRUCTA cs{param, instance, menu, parentArg, height, width, y, x, (LONG)style, windowName, className, exStyle};
    if (!SendMessageA(hwnd, WM_NCCREATE, 0, (LPARAM)&cs)) {
        Destroy(hwnd, false);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!Find(hwnd)) return nullptr;
    if (SendMessageA(hwnd, WM_CREATE, 0, (LPARAM)&cs) == -1) {
        if (Find(hwnd)) Destroy(hwnd, true);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Window* made = Find(hwnd);
    if (!made) return nullptr;
    if (parent && Find(parent) && !(exStyle & WS_EX_NOPARENTNOTIFY))
        SendMessageA(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, (WORD)(uintptr_t)menu), (LPARAM)hwnd);
    if (style & WS_VISIBLE) ShowInternal(hwnd, true, true);
    if (!Find(hwnd)) return nullptr;
    SendMessageA(hwnd, WM_SIZE, 0, MAKELPARAM(width, height));
    if (!Find(hwnd)) return nullptr;
    SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
    return Find(hwnd) ? hwnd : nullptr;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) {
        // A foreign window exists but is not ours to destroy, so it gets a different error from a
        // handle that names nothing.
        SetLastError(IsForeign(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A handler that destroys its window again during destruction gets success, and the outer call
    // finishes the work.
    if (w->destroying) return TRUE;
    Destroy(hwnd, true);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) {
    if (!hwnd) return FALSE;
    if (Find(hwnd)) return TRUE;
    return IsForeign(hwnd) ? TRUE : FALSE;
}

// Every ancestor of ours must be visible too. A foreign parent ends the walk and is not asked.
BOOL WINAPI IsWindowVisible(HWND hwnd) {
    for (Window* w = Find(hwnd); w; w = Find(w->parent)) {
        if (!(w->style & WS_VISIBLE)) return FALSE;
        if (!w->parent || !Find(w->parent)) return TRUE;
    }
    return FALSE;
}

BOOL WINAPI ShowWindow(HWND hwnd, int cmd) {
    if (!Find(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // SW_SHOWNA shows without activating. The result is the earlier visibility, not whether the
    // call succeeded.
    return ShowInternal(hwnd, cmd != SW_HIDE, cmd != SW_SHOWNA && cmd != SW_HIDE);
}

// A child gives its parent and a pop-up its owner. An overlapped window gives null even when it
// has an owner.
HWND WINAPI GetParent(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    if (w->style & WS_CHILD) return w->parent;
    if (w->style & WS_POPUP) return w->owner;
    return nullptr;
}

// Our top-level windows are searched first, oldest first, and then the display is asked for other
// programs' windows. A null class or title matches anything.
HWND WINAPI FindWindowA(LPCSTR className, LPCSTR title) {
    State& s = S();
    for (HWND h : s.creationOrder) {
        Window* w = Find(h);
        if (!w || w->parent || w->destroying) continue;
        if (className && lstrcmpiA(w->cls->name.c_str(), className) != 0) continue;
        if (title && lstrcmpiA(w->text.c_str(), title) != 0) continue;
        return h;
    }
    const display::Backend* b = display::Active();
    if (b && b->findTopLevel)
        if (display::WindowId id = b->findTopLevel(className, title)) return (HWND)(uintptr_t)id;
    return nullptr;
}

BOOL WINAPI SetForegroundWindow(HWND hwnd) {
    const display::Backend* b = display::Active();
    Window* w = Find(hwnd);
    if (w) {
        HWND top = TopLevelOf(hwnd);
        // Activation runs handlers that may destroy or hide the window, so both are checked again
        // before it is raised.
        ActivateWindow(top);
        if (b && Find(top) && (Find(top)->style & WS_VISIBLE)) b->raiseAndFocus(Id(top));
        return TRUE;
    }
    if (IsForeign(hwnd)) {
        // IsForeign is true only with an active display, so `b` is not null here.
        b->raiseAndFocus(Id(hwnd));
        return TRUE;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

HWND WINAPI GetForegroundWindow(void) {
    State& s = S();
    if (s.appActive && Find(s.active)) return s.active;
    const display::Backend* b = display::Active();
    if (b && b->focusedTopLevel) {
        display::WindowId id = b->focusedTopLevel();
        // While the application counts as inactive, a window of ours that the display reports as
        // focused is not returned.
        if (id && !Find((HWND)(uintptr_t)id)) return (HWND)(uintptr_t)id;
    }
    return nullptr;
}

// Returns the window that had the focus before, or null on failure. The focus is recorded before
// any message, and focusing a window activates its top-level window first.
HWND WINAPI SetFocus(HWND hwnd) {
    State& s = S();
    HWND old = s.focus;
    if (!hwnd) {
        s.focus = nullptr;
        if (Find(old)) SendMessageA(old, WM_KILLFOCUS, 0, 0);
        return old;
    }
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A disabled ancestor blocks the focus just as a disabled window does.
    for (Window* p = w; p; p = Find(p->parent))
        if (p->style & WS_DISABLED) return nullptr;
    if (old == hwnd) return old;
    HWND top = TopLevelOf(hwnd);
    if (s.active != top) ActivateWindow(top);
    // Activation handlers may have set the focus themselves. The old value is read again so that
    // WM_KILLFOCUS goes to the window that holds it now.
    old = s.focus;
    if (!Find(hwnd) || old == hwnd) return old;
    s.focus = hwnd;
    if (Find(old)) SendMessageA(old, WM_KILLFOCUS, (WPARAM)hwnd, 0);
    // The WM_KILLFOCUS handler may have moved the focus on or destroyed this window; WM_SETFOCUS
    // would then be wrong.
    if (s.focus == hwnd && Find(hwnd)) SendMessageA(hwnd, WM_SETFOCUS, (WPARAM)old, 0);
    return old;
}

HWND WINAPI GetFocus(void) { return S().focus; }

// Returns whether the window was disabled before. WM_ENABLE is sent only when the state changes.
BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if (enable && wasDisabled) {
        w->style &= ~WS_DISABLED;
        SendMessageA(hwnd, WM_ENABLE, TRUE, 0);
    } else if (!enable && !wasDisabled) {
        // Set before the focus is dropped, so a WM_KILLFOCUS handler cannot put the focus back:
        // SetFocus refuses disabled windows and their descendants.
        w->style |= WS_DISABLED;
        State& s = S();
        if (s.focus && IsInside(s.focus, hwnd)) SetFocus(nullptr);
        if (Find(hwnd)) SendMessageA(hwnd, WM_ENABLE, FALSE, 0);
    }
    return wasDisabled;
}

// Looks at the window's own style only; a disabled parent does not count here.
BOOL WINAPI IsWindowEnabled(HWND hwnd) {
    Window* w = Find(hwnd);
    return w && !(w->style & WS_DISABLED);
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
    if (!rect) return FALSE;
    if (Window* w = Find(hwnd)) {
        *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
        return TRUE;
    }
    int width, height;
    // For a window that is not ours the size comes from the display.
    if (hwnd && display::GetClientSize(Id(hwnd), &width, &height)) {
        *rect = RECT{0, 0, width, height};
        return TRUE;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
    POINT o;
    RECT c;
    if (!rect || !GetClientRect(hwnd, &c) || !ClientOrigin(hwnd, &o)) return FALSE;
    *rect = RECT{o.x, o.y, o.x + c.right, o.y + c.bottom};
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT p) {
    POINT o;
    if (!p || !ClientOrigin(hwnd, &o)) return FALSE;
    p->x += o.x;
    p->y += o.y;
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT p) {
    POINT o;
    if (!p || !ClientOrigin(hwnd, &o)) return FALSE;
    p->x -= o.x;
    p->y -= o.y;
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Both comparisons need the old rectangle, so they come before it is overwritten.
    bool sized = width != w->rect.right - w->rect.left || height != w->rect.bottom - w->rect.top;
    bool moved = x != w->rect.left || y != w->rect.top;
    // Stored before WM_SIZE and WM_MOVE go out, so handlers that ask for the geometry get the new
    // values.
    w->rect = RECT{x, y, x + width, y + height};
    if (const display::Backend* b = display::Active()) b->moveWindow(Id(hwnd), x, y, width, height);
    if (repaint) InvalidateTree(hwnd);
    if (sized) SendMessageA(hwnd, WM_SIZE, 0, MAKELPARAM(width, height));
    if (moved && Find(hwnd)) SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
    return TRUE;
}

namespace {

// The whole value must fit: with 8 extra bytes, an 8-byte value fits at index 0 but not at 4,
// while a 4-byte one fits at both.
bool ExtraSlot(Window* w, int index, size_t size) {
    return index >= 0 && (size_t)index + size <= w->extra.size();
}

// Must be asked before the extra bytes are, because in windows not marked as dialogs the same
// indexes are plain byte offsets.
int DialogSlot(const Window* w, int index) {
    if (!w->dialog) return -1;
    if (index == DWL_MSGRESULT) return 0;
    if (index == DWL_DLGPROC) return 1;
    if (index == DWL_USER) return 2;
    return -1;
}

// Serves both the LONG and the pointer-sized calls; `wide` selects the latter. Indexes that hold a
// procedure, instance or window handle are refused in the narrow form, where a pointer might not
// fit.
bool GetLongPtr(HWND hwnd, int index, LONG_PTR* out, bool wide) {
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (int slot = DialogSlot(w, index); slot >= 0) {
        *out = w->dialogLongs[slot];
        return true;
    }
    switch (index) {
    case GWL_STYLE: *out = (LONG)w->style; return true;
    case GWL_EXSTYLE: *out = (LONG)w->exStyle; return true;
    case GWL_ID: *out = w->id; return true;
    case GWL_USERDATA: *out = w->userData; return true;
    case GWL_WNDPROC:
        if (!wide) break;
        *out = (LONG_PTR)w->proc;
        return true;
    case GWL_HINSTANCE:
        if (!wide) break;
        *out = (LONG_PTR)w->instance;
        return true;
    case GWL_HWNDPARENT:
        if (!wide) break;
        *out = (LONG_PTR)(w->parent ? w->parent : w->owner);
        return true;
    default: {
        size_t size = wide ? sizeof(LONG_PTR) : sizeof(LONG);
        if (!ExtraSlot(w, index, size)) break;
        // Copied with memcpy because the index is any byte offset and need not be aligned.
        if (wide) memcpy(out, &w->extra[(size_t)index], size);
        else {
            LONG v;
            memcpy(&v, &w->extra[(size_t)index], size);
            *out = v;
        }
        return true;
    }
    }
    SetLastError(1413);  // ERROR_INVALID_INDEX
    return false;
}

bool SetLongPtr(HWND hwnd, int index, LONG_PTR value, LONG_PTR* old, bool wide) {
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Reading first delivers the old value and also checks the index and width. The writes below,
    // including those into the extra bytes, rely on that check.
    if (!GetLongPtr(hwnd, index, old, wide)) return false;
    if (int slot = DialogSlot(w, index); slot >= 0) {
        w->dialogLongs[slot] = value;
        return true;
    }
    switch (index) {
    // Style writes change only the record. Mapping, activation and WM_SHOWWINDOW belong to
    // ShowInternal.
    case GWL_STYLE: w->style = (DWORD)value; return true;
    case GWL_EXSTYLE: w->exStyle = (DWORD)value; return true;
    case GWL_ID: w->id = value; return true;
    case GWL_USERDATA: w->userData = value; return true;
    case GWL_WNDPROC: w->proc = (WNDPROC)value; return true;
    case GWL_HINSTANCE: w->instance = (HINSTANCE)value; return true;
    case GWL_HWNDPARENT: return false;
    default:
        if (wide) memcpy(&w->extra[(size_t)index], &value, sizeof(LONG_PTR));
        else {
            LONG v = (LONG)value;
            memcpy(&w->extra[(size_t)index], &v, sizeof(LONG));
        }
        return true;
    }
}

}  // namespace

LONG WINAPI GetWindowLongA(HWND hwnd, int index) {
    LONG_PTR v = 0;
    // Zero can be a stored value as well as a failure; only a failure sets the last error.
    return GetLongPtr(hwnd, index, &v, false) ? (LONG)v : 0;
}

LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value) {
    LONG_PTR old = 0;
    return SetLongPtr(hwnd, index, value, &old, false) ? (LONG)old : 0;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
    LONG_PTR v = 0;
    return GetLongPtr(hwnd, index, &v, true) ? v : 0;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    LONG_PTR old = 0;
    return SetLongPtr(hwnd, index, value, &old, true) ? old : 0;
}

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!Find(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The text goes through the window procedure, so a control can react to it. Null is passed on
    // as an empty string.
    return SendMessageA(hwnd, WM_SETTEXT, 0, (LPARAM)(text ? text : "")) ? TRUE : FALSE;
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR buffer, int max) {
    if (!buffer || max <= 0) return 0;
    // Emptied first, so the caller has a valid string even if the window is unknown or its
    // procedure writes nothing.
    buffer[0] = 0;
    if (!Find(hwnd)) return 0;
    return (int)SendMessageA(hwnd, WM_GETTEXT, (WPARAM)max, (LPARAM)buffer);
}

int WINAPI GetClassNameA(HWND hwnd, LPSTR buffer, int max) {
    Window* w = Find(hwnd);
    if (!w || !buffer || max <= 0) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    lstrcpynA(buffer, w->cls->name.c_str(), max);
    // Measured after the copy, so a name cut to fit the buffer gives its shortened length.
    return lstrlenA(buffer);
}

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

int WINAPI GetSystemMetrics(int index) {
    display::DesktopMode m = display::GetDesktopMode();
    if (index == SM_CXSCREEN) return m.width;
    if (index == SM_CYSCREEN) return m.height;
    // Metrics other than the screen size are reported as 0, without an error.
    return 0;
}
