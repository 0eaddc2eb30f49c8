// From display events to the queue: keys go to the focus window (or the
// active one), mouse messages to the deepest window of ours under the
// pointer, with client coordinates in lParam, as the system routes them.
// A disabled child passes its mouse input to its parent; a disabled
// top-level window gets none (a click on it beeps). Consecutive mouse
// moves to one window collapse into the latest, as the system's queue does.
//
// The key table changes here, as each event comes in; every queued message
// takes a copy of it, which becomes the synchronous state (GetKeyState) when
// the program retrieves the message. Left and right modifiers keep their
// own entries; the generic one (VK_SHIFT, ...) is down while either side
// is, and is the code key messages carry.
#include <string.h>
#include <windows.h>

#include "display/backend.h"
#include "user/user_internal.h"
#include "user/user_private.h"

namespace user {

namespace {

using display::Event;
using display::EventType;

bool (*g_vanished)(HWND) = nullptr;

bool ChainEnabled(HWND h) {
    for (Window* w = Find(h); w; w = Find(w->parent))
        if (w->style & WS_DISABLED) return false;
    return true;
}

HWND KeyTarget() {
    State& s = S();
    HWND h = Find(s.focus) ? s.focus : (Find(s.active) ? s.active : nullptr);
    return (h && ChainEnabled(h)) ? h : nullptr;
}

WPARAM MouseKeys() {
    State& s = S();
    WPARAM k = 0;
    if (s.keys[VK_LBUTTON] & 0x80) k |= MK_LBUTTON;
    if (s.keys[VK_RBUTTON] & 0x80) k |= MK_RBUTTON;
    if (s.keys[VK_MBUTTON] & 0x80) k |= MK_MBUTTON;
    if (s.keys[VK_SHIFT] & 0x80) k |= MK_SHIFT;
    if (s.keys[VK_CONTROL] & 0x80) k |= MK_CONTROL;
    return k;
}

HWND MouseTarget(const Event& e, bool* beep) {
    *beep = false;
    HWND h = nullptr;
    if (e.window && Find((HWND)(uintptr_t)e.window)) {
        h = (HWND)(uintptr_t)e.window;
    } else {
        const display::Backend* b = display::Active();
        if (!b || !b->windowAt) return nullptr;
        h = (HWND)(uintptr_t)b->windowAt(e.x, e.y);
        if (!Find(h)) return nullptr;  // over another program's window
    }
    for (;;) {
        Window* w = Find(h);
        if (!w) return nullptr;
        if (!(w->style & WS_DISABLED)) break;
        if (!w->parent || !Find(w->parent)) {
            *beep = true;
            return nullptr;
        }
        h = w->parent;
    }
    return ChainEnabled(h) ? h : nullptr;
}

void Queue(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, unsigned ch) {
    State& s = S();
    InputMessage im{};
    im.msg.hwnd = hwnd;
    im.msg.message = message;
    im.msg.wParam = wParam;
    im.msg.lParam = lParam;
    im.msg.time = GetTickCount();
    im.msg.pt = s.pointer;
    im.ch = ch;
    memcpy(im.keys, s.keys, sizeof im.keys);
    if (message == WM_MOUSEMOVE && !s.input.empty() && s.input.back().msg.message == WM_MOUSEMOVE &&
        s.input.back().msg.hwnd == hwnd) {
        s.input.back() = im;
        return;
    }
    s.input.push_back(im);
}

// An event that reaches none of our windows still changes the keyboard;
// with nothing queued ahead of it, the program sees that at once.
void SyncIfIdle() {
    State& s = S();
    if (s.input.empty()) memcpy(s.syncKeys, s.keys, sizeof s.keys);
}

void Press(uint8_t& k, bool down) {
    if (down && !(k & 0x80)) k ^= 0x01;
    k = down ? (uint8_t)(k | 0x80) : (uint8_t)(k & ~0x80);
}

// The side a modifier code names (VK_LSHIFT ...), or 0; a generic code
// from the display counts as the left key. vk becomes the generic code.
int SideOf(int* vk) {
    switch (*vk) {
    case VK_SHIFT: return VK_LSHIFT;
    case VK_CONTROL: return VK_LCONTROL;
    case VK_MENU: return VK_LMENU;
    case VK_LSHIFT: case VK_RSHIFT: { int side = *vk; *vk = VK_SHIFT; return side; }
    case VK_LCONTROL: case VK_RCONTROL: { int side = *vk; *vk = VK_CONTROL; return side; }
    case VK_LMENU: case VK_RMENU: { int side = *vk; *vk = VK_MENU; return side; }
    default: return 0;
    }
}

void Key(const Event& e, bool down) {
    State& s = S();
    int vk = e.vk & 0xFF;
    int side = SideOf(&vk);
    int own = side ? side : vk;
    bool wasDown = s.keys[own] & 0x80;
    Press(s.keys[own], down);
    if (side) {
        int other = side ^ 1;  // the pairs differ in the low bit: A0/A1, A2/A3, A4/A5
        Press(s.keys[vk], down || (s.keys[other] & 0x80));
    }
    HWND target = KeyTarget();
    if (!target) {
        SyncIfIdle();
        return;
    }
    bool alt = s.keys[VK_MENU] & 0x80, ctrl = s.keys[VK_CONTROL] & 0x80;
    // Letting Alt go ends a system keystroke: its key-up is a system one too.
    bool sys = (alt && !ctrl) || vk == VK_F10 || (vk == VK_MENU && !down && !ctrl);
    LPARAM lp = 1;
    if (side == VK_RCONTROL || side == VK_RMENU) lp |= 1L << 24;  // extended key
    if (alt) lp |= 1L << 29;
    if (down && (wasDown || e.repeat)) lp |= 1L << 30;
    if (!down) lp |= (1L << 30) | (1L << 31);
    UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    Queue(target, msg, (WPARAM)vk, (LPARAM)(LONG)lp, down ? (e.ch ? e.ch : CharFromKey((WPARAM)vk, s.keys)) : 0);
}

LPARAM ClientPoint(HWND hwnd, int x, int y) {
    POINT p{x, y};
    ScreenToClient(hwnd, &p);
    return MAKELPARAM(p.x, p.y);
}

void Button(const Event& e, bool down) {
    State& s = S();
    s.pointer = POINT{e.x, e.y};
    static const int kVk[4] = {0, VK_LBUTTON, VK_MBUTTON, VK_RBUTTON};
    static const UINT kDown[4] = {0, WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
    static const UINT kUp[4] = {0, WM_LBUTTONUP, WM_MBUTTONUP, WM_RBUTTONUP};
    if (e.button < 1 || e.button > 3) return;
    Press(s.keys[kVk[e.button]], down);
    bool beep;
    HWND target = MouseTarget(e, &beep);
    if (!target) {
        SyncIfIdle();
        if (beep && down) MessageBeep(0);
        return;
    }
    UINT msg = down ? kDown[e.button] : kUp[e.button];
    LPARAM lp = ClientPoint(target, e.x, e.y);
    if (down) {
        Window* w = Find(target);
        DWORD now = GetTickCount();
        if (w && w->cls && (w->cls->style & CS_DBLCLKS) && s.lastClickValid && s.lastClick.hwnd == target &&
            s.lastClick.message == msg && now - s.lastClick.time <= 500 && abs(s.lastClick.pt.x - e.x) <= 4 &&
            abs(s.lastClick.pt.y - e.y) <= 4) {
            s.lastClickValid = false;
            msg += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
        } else {
            s.lastClick = MSG{target, msg, 0, 0, now, POINT{e.x, e.y}};
            s.lastClickValid = true;
        }
    }
    Queue(target, msg, MouseKeys(), lp, 0);
}

void Handle(const Event& e) {
    State& s = S();
    HWND hwnd = (HWND)(uintptr_t)e.window;
    switch (e.type) {
    case EventType::KeyDown: Key(e, true); break;
    case EventType::KeyUp: Key(e, false); break;
    case EventType::MouseMove: {
        s.pointer = POINT{e.x, e.y};
        bool beep;
        if (HWND target = MouseTarget(e, &beep)) Queue(target, WM_MOUSEMOVE, MouseKeys(), ClientPoint(target, e.x, e.y), 0);
        break;
    }
    case EventType::ButtonDown: Button(e, true); break;
    case EventType::ButtonUp: Button(e, false); break;
    case EventType::Wheel: {
        s.pointer = POINT{e.x, e.y};
        if (HWND target = KeyTarget())
            Queue(target, WM_MOUSEWHEEL, MAKEWPARAM(MouseKeys(), (WORD)(short)e.wheelDelta), MAKELPARAM(e.x, e.y), 0);
        break;
    }
    case EventType::FocusGained: {
        if (s.appActive) break;
        const display::Backend* b = display::Active();
        HWND top = (b && b->focusedTopLevel) ? (HWND)(uintptr_t)b->focusedTopLevel() : nullptr;
        if (!Find(top)) top = Find(hwnd) ? TopLevelOf(hwnd) : nullptr;
        if (top) ActivateWindow(top);
        break;
    }
    case EventType::FocusLost: {
        if (!s.appActive) break;
        const display::Backend* b = display::Active();
        HWND now = (b && b->focusedTopLevel) ? (HWND)(uintptr_t)b->focusedTopLevel() : nullptr;
        if (!Find(now)) DeactivateApp();
        break;
    }
    case EventType::Exposed:
        if (Find(hwnd)) {
            RECT r{e.x, e.y, e.x + e.width, e.y + e.height};
            InvalidateRect(hwnd, &r, TRUE);
        }
        break;
    case EventType::Destroyed:
        if (Find(hwnd) && !(g_vanished && g_vanished(hwnd))) DestroyWindow(hwnd);
        break;
    case EventType::ForeignMessage:
        if (Find(hwnd)) PostMessageA(hwnd, e.message, (WPARAM)e.wParam, (LPARAM)(LONG)e.lParam);
        break;
    case EventType::CloseRequest:
        if (Find(hwnd) && ChainEnabled(hwnd)) PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case EventType::Power:
        for (HWND h : std::vector<HWND>(s.creationOrder))
            if (Window* w = Find(h); w && !w->parent) PostMessageA(h, e.message, (WPARAM)e.wParam, 0);
        break;
    case EventType::Nothing: break;
    }
}

}  // namespace

void SetVanishedWindowHandler(bool (*handler)(HWND)) { g_vanished = handler; }

void PumpDisplay() {
    Event e;
    for (int budget = 512; budget > 0 && display::NextEvent(&e); --budget) Handle(e);
}

}  // namespace user

SHORT WINAPI GetKeyState(int vk) {
    uint8_t k = user::KeyState(vk);
    return (SHORT)(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

SHORT WINAPI GetAsyncKeyState(int vk) {
    bool down = vk >= 0 && vk < 256 && (user::S().keys[vk] & 0x80);
    return (SHORT)(down ? 0x8000 : 0);
}
