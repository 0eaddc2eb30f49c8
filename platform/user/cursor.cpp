// The cursor: which one is set, the show count, the pointer position.
// The cursor shows on our windows while one is set and the count is at
// least 0; the display is told only when that changes (the saver hides the
// cursor on every mouse move and paint).
#include <windows.h>

#include "display/backend.h"
#include "user/user_internal.h"
#include "user/user_private.h"

namespace user {

namespace {

struct CursorObject {
    int id;
} g_arrow{32512};

bool Visible(const State& s) { return (s.cursorKnown ? s.cursor != nullptr : true) && s.cursorCount >= 0; }

}  // namespace

void ApplyCursor() {
    State& s = S();
    int visible = Visible(s) ? 1 : 0;
    if (visible == s.cursorApplied) return;
    s.cursorApplied = visible;
    const display::Backend* b = display::Active();
    if (!b) return;
    for (HWND h : s.creationOrder) b->setCursorVisible((display::WindowId)(uintptr_t)h, visible);
}

void ApplyCursorTo(HWND hwnd) {
    State& s = S();
    const display::Backend* b = display::Active();
    if (b && !Visible(s)) b->setCursorVisible((display::WindowId)(uintptr_t)hwnd, false);
}

}  // namespace user

using namespace user;

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
    if (!instance && IS_INTRESOURCE(name) && (uintptr_t)name >= 32512 && (uintptr_t)name <= 32651)
        return (HCURSOR)&g_arrow;
    SetLastError(1814);  // ERROR_RESOURCE_NAME_NOT_FOUND
    return nullptr;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
    State& s = S();
    HCURSOR old = s.cursorKnown ? s.cursor : (HCURSOR)&g_arrow;
    s.cursor = cursor;
    s.cursorKnown = true;
    ApplyCursor();
    return old;
}

int WINAPI ShowCursor(BOOL show) {
    State& s = S();
    s.cursorCount += show ? 1 : -1;
    ApplyCursor();
    return s.cursorCount;
}

BOOL WINAPI GetCursorPos(LPPOINT p) {
    if (!p) return FALSE;
    State& s = S();
    const display::Backend* b = display::Active();
    int x, y;
    if (b && b->queryPointer(&x, &y)) s.pointer = POINT{x, y};
    *p = s.pointer;
    return TRUE;
}

BOOL WINAPI SetCursorPos(int x, int y) {
    State& s = S();
    const display::Backend* b = display::Active();
    if (!b) return FALSE;
    b->warpPointer(x, y);
    int qx, qy;
    s.pointer = b->queryPointer(&qx, &qy) ? POINT{qx, qy} : POINT{x, y};
    return TRUE;
}

BOOL WINAPI MessageBeep(UINT) {
    const display::Backend* b = display::Active();
    if (b && b->beep) b->beep();
    return TRUE;
}
