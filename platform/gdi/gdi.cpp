// The little GDI the saver and the window layer need: stock objects, the
// screen's and windows' device contexts, the clip box, FillRect.
//
// A brush is a stock object, a system-colour value (COLOR_x + 1, as a
// class background may be), or something another part of the platform
// resolves. An HDC is the screen's context or a window's own context; any
// other value is refused without being read.
#include <windows.h>

#include "display/backend.h"
#include "gdi/gdi_internal.h"
#include "user/user_internal.h"

namespace gdi {

namespace {

struct StockObject {
    int index;
};

StockObject g_stock[20] = {{0},  {1},  {2},  {3},  {4},  {5},  {6},  {7},  {8},  {9},
                           {10}, {11}, {12}, {13}, {14}, {15}, {16}, {17}, {18}, {19}};

bool (*g_resolver)(HBRUSH, uint32_t*) = nullptr;

uint32_t FromColorRef(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

bool SystemColour(int index, uint32_t* xrgb) {
    switch (index) {
    case COLOR_BACKGROUND: *xrgb = 0x008080; return true;
    case COLOR_WINDOW: *xrgb = 0xFFFFFF; return true;
    case COLOR_WINDOWTEXT: *xrgb = 0x000000; return true;
    case COLOR_BTNFACE: *xrgb = 0xC0C0C0; return true;
    case COLOR_BTNSHADOW: *xrgb = 0x808080; return true;
    case COLOR_GRAYTEXT: *xrgb = 0x808080; return true;
    case COLOR_BTNTEXT: *xrgb = 0x000000; return true;
    case COLOR_BTNHIGHLIGHT: *xrgb = 0xFFFFFF; return true;
    case COLOR_3DDKSHADOW: *xrgb = 0x000000; return true;
    case COLOR_3DLIGHT: *xrgb = 0xDFDFDF; return true;
    default: return false;
    }
}

// Which window a DC paints (null: the screen); false for a value that is no DC of ours.
bool Resolve(HDC hdc, HWND* hwnd) {
    user::State& s = user::S();
    if (!hdc) return false;
    if (hdc == (HDC)&s.screenDC) {
        *hwnd = nullptr;
        return true;
    }
    for (auto& [h, w] : s.windows)
        if (hdc == (HDC)&w->dc) {
            *hwnd = h;
            return true;
        }
    return false;
}

}  // namespace

bool BrushColour(HBRUSH brush, uint32_t* xrgb) {
    if (!brush) return false;
    uintptr_t v = (uintptr_t)brush;
    if (v <= 31) return SystemColour((int)v - 1, xrgb);
    if (brush >= (HBRUSH)&g_stock[0] && brush <= (HBRUSH)&g_stock[NULL_BRUSH]) {
        static const COLORREF kColours[5] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64),
                                             RGB(0, 0, 0)};
        int i = reinterpret_cast<StockObject*>(brush)->index;
        if (i == NULL_BRUSH) return false;
        *xrgb = FromColorRef(kColours[i]);
        return true;
    }
    return g_resolver && g_resolver(brush, xrgb);
}

void SetBrushResolver(bool (*resolver)(HBRUSH, uint32_t*)) { g_resolver = resolver; }

}  // namespace gdi

using namespace gdi;

HGDIOBJ WINAPI GetStockObject(int i) {
    if (i < 0 || i >= 20 || i == 9) return nullptr;  // 9 is no stock object
    return &g_stock[i];
}

HDC WINAPI GetDC(HWND hwnd) {
    if (!hwnd) return display::Ensure() ? (HDC)&user::S().screenDC : nullptr;
    user::Window* w = user::Find(hwnd);
    return w ? (HDC)&w->dc : nullptr;
}

int WINAPI ReleaseDC(HWND, HDC hdc) {
    HWND owner;
    return Resolve(hdc, &owner) ? 1 : 0;
}

int WINAPI GetClipBox(HDC hdc, LPRECT rect) {
    HWND hwnd;
    if (!rect) return ERROR;
    *rect = RECT{};
    if (!Resolve(hdc, &hwnd)) return ERROR;
    if (!hwnd) {
        if (!display::Ensure()) return ERROR;
        display::DesktopMode m = display::GetDesktopMode();
        *rect = RECT{0, 0, m.width, m.height};
    } else if (!GetClientRect(hwnd, rect)) {
        return ERROR;
    }
    return (rect->right > rect->left && rect->bottom > rect->top) ? SIMPLEREGION : NULLREGION;
}

int WINAPI FillRect(HDC hdc, const RECT* r, HBRUSH brush) {
    HWND hwnd;
    if (!r || !Resolve(hdc, &hwnd)) return 0;
    uint32_t colour;
    if (!BrushColour(brush, &colour)) return brush ? 1 : 0;
    if (!hwnd) return 1;  // the desktop is not ours to paint
    const display::Backend* b = display::Active();
    if (b && r->right > r->left && r->bottom > r->top)
        b->fillRect((display::WindowId)(uintptr_t)hwnd, r->left, r->top, r->right - r->left, r->bottom - r->top, colour);
    return 1;
}
