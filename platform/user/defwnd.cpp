// DefWindowProcA and painting: what the system does by default with the
// messages a window procedure passes on, and the update region.
//
// The update region is kept as one bounding rectangle per window plus an
// "erase" mark. BeginPaint sends WM_ERASEBKGND when the mark is set (the
// mark stays when nobody erased) and validates; WM_PAINT comes back from
// the queue until something validates.
#include <string.h>

#include <algorithm>

#include "display/backend.h"
#include "gdi/gdi_internal.h"
#include "user/user_internal.h"
#include "user/user_private.h"

namespace user {
namespace {

// The origin is always 0,0 and the size is that of the whole window rectangle, so no room goes to
// a frame: {10,20,110,70} gives {0,0,100,50}.
RECT ClientRect(Window* w) { return RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top}; }

// Gives the bounding box, gaps included: {0,0,10,10} and {20,20,30,30} make {0,0,30,30}. An empty
// side is ignored, or its corner would stretch the result.
RECT Union(const RECT& a, const RECT& b) {
    if (a.right <= a.left || a.bottom <= a.top) return b;
    if (b.right <= b.left || b.bottom <= b.top) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Rectangles that don't meet give an inverted result, such as left 20 and right 10, so callers
// must test it with Empty.
RECT Clip(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Adds to the update region in client coordinates. An area that clips to nothing changes no state,
// not even the erase mark, and erase=false leaves an earlier erase request standing.
void Invalidate(Window* w, const RECT* r, bool erase) {
    RECT area = r ? Clip(*r, ClientRect(w)) : ClientRect(w);
    if (Empty(area)) return;
    w->update = w->invalid ? Union(w->update, area) : area;
    w->invalid = true;
    if (erase) w->erase = true;
}

}  // namespace
}  // namespace user

using namespace user;

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    // A null window invalidates every window in full; the rectangle is ignored.
    if (!hwnd) {
        for (HWND h : S().creationOrder)
            if (Window* w = Find(h)) Invalidate(w, nullptr, erase);
        return TRUE;
    }
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Invalidate(w, rect, erase);
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND hwnd, const RECT* rect) {
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // One rectangle can't hold a hole, so only a rectangle covering the whole region validates.
    // With {0,0,100,50} pending, validating {0,0,50,50} changes nothing.
    if (!rect || (rect->left <= w->update.left && rect->top <= w->update.top && rect->right >= w->update.right &&
                  rect->bottom >= w->update.bottom)) {
        w->invalid = false;
        w->erase = false;
        w->update = RECT{};
    }
    return TRUE;
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    // Sent straight to the procedure, bypassing the queue. A hidden window keeps its region for
    // later.
    if (w->invalid && IsWindowVisible(hwnd)) SendMessageA(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    Window* w = Find(hwnd);
    if (!w || !ps) return nullptr;
    memset(ps, 0, sizeof *ps);
    HDC dc = (HDC)&w->dc;
    ps->hdc = dc;
    ps->rcPaint = w->invalid ? w->update : RECT{};
    bool erase = w->erase;
    // The region is copied out and cleared before WM_ERASEBKGND goes out, so whatever the handler
    // invalidates counts as new and isn't lost.
    w->invalid = false;
    w->erase = false;
    w->update = RECT{};
    if (erase) {
        BOOL erased = SendMessageA(hwnd, WM_ERASEBKGND, (WPARAM)dc, 0) ? TRUE : FALSE;
        ps->fErase = !erased;
    }
    return dc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    switch (msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
        return TRUE;
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SETTEXT: {
        const char* text = reinterpret_cast<const char*>(lParam);
        w->text = text ? text : "";
        if (!w->parent)
            if (const display::Backend* b = display::Active()) b->setTitle((display::WindowId)(uintptr_t)hwnd, w->text.c_str());
        return TRUE;
    }
    case WM_GETTEXT: {
        char* buffer = reinterpret_cast<char*>(lParam);
        if (!buffer || wParam == 0) return 0;
        // The size includes the terminator: 5 bytes for "Cursor" store "Curs" and return 4. The
        // cap stops a huge wParam from turning negative as an int.
        lstrcpynA(buffer, w->text.c_str(), (int)std::min<WPARAM>(wParam, 0x7FFFFFFF));
        return lstrlenA(buffer);
    }
    case WM_GETTEXTLENGTH: return (LRESULT)w->text.size();
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush = w->cls ? w->cls->background : nullptr;
        uint32_t colour;
        // Without a usable brush the answer is 0, which BeginPaint reports as fErase.
        if (!brush || !gdi::BrushColour(brush, &colour)) return 0;
        RECT r = ClientRect(w);
        FillRect((HDC)wParam, &r, brush);
        return 1;
    }
    case WM_SETCURSOR: {
        // The parent may claim the message first. Its handler can destroy this window, so w is
        // looked up again afterwards.
        if (w->parent && Find(w->parent) && SendMessageA(w->parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
        w = Find(hwnd);
        if (!w) return FALSE;
        if (LOWORD(lParam) == HTCLIENT) {
            if (w->cls && w->cls->cursor) SetCursor(w->cls->cursor);
        } else {
            SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        }
        return FALSE;
    }
    case WM_SYSCOMMAND:
        // The low four bits of a system command are not part of its identity. Going through
        // WM_CLOSE lets the window procedure refuse.
        if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_SYSKEYDOWN:
        // Bit 29 is set while Alt is down. The top-level window gets the command, so Alt+F4 in a
        // child closes the whole window.
        if (wParam == VK_F4 && (lParam & (1L << 29))) SendMessageA(TopLevelOf(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_HELP: {
        HWND up = (w->style & WS_CHILD) ? w->parent : w->owner;
        return Find(up) ? SendMessageA(up, msg, wParam, lParam) : 0;
    }
    case WM_CONTEXTMENU:
        if ((w->style & WS_CHILD) && Find(w->parent)) return SendMessageA(w->parent, msg, wParam, lParam);
        return 0;
    case WM_POWERBROADCAST: return TRUE;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) {
            HWND focus = GetFocus();
            // Focus already inside this window stays put; taking it would pull it off a child
            // control.
            if (!focus || TopLevelOf(focus) != hwnd) SetFocus(hwnd);
        }
        return 0;
    case WM_NCACTIVATE: return TRUE;
    case WM_MOUSEACTIVATE:
        // A child lets its parent decide first.
        if ((w->style & WS_CHILD) && Find(w->parent))
            if (LRESULT r = SendMessageA(w->parent, msg, wParam, lParam)) return r;
        return MA_ACTIVATE;
    case WM_NCHITTEST: return HTCLIENT;
    default: return 0;
    }
}
