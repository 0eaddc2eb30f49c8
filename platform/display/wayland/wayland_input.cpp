// The wayland backend's input: the seat's keyboard through xkbcommon into
// the same virtual keys and characters as on x11, the pointer's motion,
// buttons and wheel, and the keyboard focus.
//
// Focus: the compositor moves the keyboard between surfaces with a leave
// and an enter, one after the other; the focus counts as lost only when,
// once everything the compositor sent is read, none of ours holds it.
//
// Pointer positions: a client learns where the pointer is only when it
// enters one of its surfaces. Until then the pointer is taken to be at the
// middle of the desktop, and the first time it enters the full-screen
// surface that place is where it is: positions there are the surface's own
// plus a fixed offset, so showing the saver under a resting pointer is not
// a move, while any real move afterwards is one of the right length. In
// every other window positions are exact (the window's origin plus the
// position in it), as dialogs need.
#include "display/wayland/wayland_internal.h"

#include <linux/input-event-codes.h>
#include <math.h>
#include <sys/mman.h>

#include <algorithm>

namespace wl {

namespace {

int KeySymToVk(xkb_keysym_t k) {
    if (k >= XKB_KEY_a && k <= XKB_KEY_z) return (int)('A' + (k - XKB_KEY_a));
    if (k >= XKB_KEY_A && k <= XKB_KEY_Z) return (int)('A' + (k - XKB_KEY_A));
    if (k >= XKB_KEY_0 && k <= XKB_KEY_9) return (int)('0' + (k - XKB_KEY_0));
    if (k >= XKB_KEY_KP_0 && k <= XKB_KEY_KP_9) return 0x60 + (int)(k - XKB_KEY_KP_0);
    if (k >= XKB_KEY_F1 && k <= XKB_KEY_F24) return 0x70 + (int)(k - XKB_KEY_F1);
    switch (k) {
    case XKB_KEY_space: return 0x20;
    case XKB_KEY_Return: case XKB_KEY_KP_Enter: return 0x0D;
    case XKB_KEY_Escape: return 0x1B;
    case XKB_KEY_Tab: case XKB_KEY_ISO_Left_Tab: return 0x09;
    case XKB_KEY_BackSpace: return 0x08;
    case XKB_KEY_Delete: case XKB_KEY_KP_Delete: return 0x2E;
    case XKB_KEY_Insert: case XKB_KEY_KP_Insert: return 0x2D;
    case XKB_KEY_Home: case XKB_KEY_KP_Home: return 0x24;
    case XKB_KEY_End: case XKB_KEY_KP_End: return 0x23;
    case XKB_KEY_Prior: case XKB_KEY_KP_Prior: return 0x21;
    case XKB_KEY_Next: case XKB_KEY_KP_Next: return 0x22;
    case XKB_KEY_Left: case XKB_KEY_KP_Left: return 0x25;
    case XKB_KEY_Up: case XKB_KEY_KP_Up: return 0x26;
    case XKB_KEY_Right: case XKB_KEY_KP_Right: return 0x27;
    case XKB_KEY_Down: case XKB_KEY_KP_Down: return 0x28;
    case XKB_KEY_Shift_L: return 0xA0;
    case XKB_KEY_Shift_R: return 0xA1;
    case XKB_KEY_Control_L: return 0xA2;
    case XKB_KEY_Control_R: return 0xA3;
    case XKB_KEY_Alt_L: case XKB_KEY_Meta_L: return 0xA4;
    case XKB_KEY_Alt_R: case XKB_KEY_Meta_R: case XKB_KEY_ISO_Level3_Shift: return 0xA5;
    case XKB_KEY_Pause: return 0x13;
    case XKB_KEY_Caps_Lock: return 0x14;
    case XKB_KEY_Super_L: return 0x5B;
    case XKB_KEY_Super_R: return 0x5C;
    case XKB_KEY_Menu: return 0x5D;
    case XKB_KEY_Print: return 0x2C;
    case XKB_KEY_Num_Lock: return 0x90;
    case XKB_KEY_Scroll_Lock: return 0x91;
    case XKB_KEY_KP_Multiply: return 0x6A;
    case XKB_KEY_KP_Add: return 0x6B;
    case XKB_KEY_KP_Subtract: return 0x6D;
    case XKB_KEY_KP_Decimal: return 0x6E;
    case XKB_KEY_KP_Divide: return 0x6F;
    case XKB_KEY_semicolon: return 0xBA;
    case XKB_KEY_equal: return 0xBB;
    case XKB_KEY_comma: return 0xBC;
    case XKB_KEY_minus: return 0xBD;
    case XKB_KEY_period: return 0xBE;
    case XKB_KEY_slash: return 0xBF;
    case XKB_KEY_grave: return 0xC0;
    case XKB_KEY_bracketleft: return 0xDB;
    case XKB_KEY_backslash: return 0xDC;
    case XKB_KEY_bracketright: return 0xDD;
    case XKB_KEY_apostrophe: return 0xDE;
    default: return 0xFF;  // a key with no code of its own still is a key press
    }
}

Surface* Of(wl_surface* surface) { return surface ? static_cast<Surface*>(wl_surface_get_user_data(surface)) : nullptr; }

// The window that input in s counts as input to: a cover's saver, else s's own.
WindowId Owner(const Surface* s) { return s->coverFor ? s->coverFor : s->id; }

void Emit(const Event& e) { g->pending.push_back(e); }

// Keyboard --------------------------------------------------------------

void OnKeymap(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    State& s = *g;
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return;
    xkb_keymap* keymap = xkb_keymap_new_from_string(s.xkb, static_cast<const char*>(map), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(map, size);
    if (!keymap) return;
    if (s.xkbState) xkb_state_unref(s.xkbState);
    if (s.keymap) xkb_keymap_unref(s.keymap);
    s.keymap = keymap;
    s.xkbState = xkb_state_new(keymap);
}

void OnKeyEnter(void*, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) { g->keyFocus = Of(surface); }

void OnKeyLeave(void*, wl_keyboard*, uint32_t, wl_surface* surface) {
    if (g->keyFocus == Of(surface)) g->keyFocus = nullptr;
}

void OnKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    State& s = *g;
    if (!s.keyFocus || !s.xkbState) return;
    const xkb_keycode_t code = key + 8;
    const xkb_keysym_t* syms = nullptr;
    int n = xkb_keymap_key_get_syms_by_level(s.keymap, code, xkb_state_key_get_layout(s.xkbState, code), 0, &syms);
    Event e;
    e.type = state == WL_KEYBOARD_KEY_STATE_PRESSED ? EventType::KeyDown : EventType::KeyUp;
    e.window = Owner(s.keyFocus);
    e.vk = KeySymToVk(n > 0 ? syms[0] : XKB_KEY_NoSymbol);
    e.x = s.pointerX;
    e.y = s.pointerY;
    if (e.type == EventType::KeyDown) {
        uint32_t ch = xkb_state_key_get_utf32(s.xkbState, code);
        e.ch = ch <= 0xFF ? ch : 0;
    }
    Emit(e);
}

void OnModifiers(void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
    if (g->xkbState) xkb_state_update_mask(g->xkbState, depressed, latched, locked, 0, 0, group);
}

void OnRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener kKeyboard = {OnKeymap, OnKeyEnter, OnKeyLeave, OnKey, OnModifiers, OnRepeatInfo};

// Pointer ---------------------------------------------------------------

// Surface position (logical) to screen coordinates.
void Place(Surface* s, wl_fixed_t sx, wl_fixed_t sy, bool entering) {
    State& st = *g;
    display::TreeWindow* w = Find(Owner(s));
    if (!w) return;
    double kx = 1, ky = 1;
    if (s->fullScreen && s->logicalW > 0 && s->logicalH > 0 && !s->coverFor) {
        kx = (double)w->width / s->logicalW;
        ky = (double)w->height / s->logicalH;
    }
    int lx = (int)lround(wl_fixed_to_double(sx) * kx), ly = (int)lround(wl_fixed_to_double(sy) * ky);
    if (s->fullScreen) {
        if (!s->anchored) {
            s->anchored = true;
            s->offsetX = st.pointerX - lx;
            s->offsetY = st.pointerY - ly;
        }
        if (entering) return;  // the pointer did not move; it was found
        st.pointerX = lx + s->offsetX;
        st.pointerY = ly + s->offsetY;
    } else {
        st.pointerX = w->x + lx;
        st.pointerY = w->y + ly;
    }
}

WindowId Target(Surface* s) {
    if (s->coverFor) return s->coverFor;
    display::TreeWindow* top = Find(s->id);
    if (!top) return s->id;
    WindowId hit = g->tree.Deepest(top, 0, 0, g->pointerX, g->pointerY);
    return hit ? hit : s->id;
}

void EmitMove(Surface* s) {
    Event e;
    e.type = EventType::MouseMove;
    e.window = Target(s);
    e.x = g->pointerX;
    e.y = g->pointerY;
    Emit(e);
}

void OnPointerEnter(void*, wl_pointer* pointer, uint32_t serial, wl_surface* surface, wl_fixed_t sx, wl_fixed_t sy) {
    State& st = *g;
    Surface* s = Of(surface);
    st.pointerOn = s;
    st.pointerSerial = serial;
    if (!s) return;
    if (s->cursorHidden) wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
    bool first = s->fullScreen && !s->anchored;
    Place(s, sx, sy, first);
    if (!first) EmitMove(s);
}

void OnPointerLeave(void*, wl_pointer*, uint32_t, wl_surface* surface) {
    if (g->pointerOn == Of(surface)) g->pointerOn = nullptr;
}

void OnMotion(void*, wl_pointer*, uint32_t, wl_fixed_t sx, wl_fixed_t sy) {
    Surface* s = g->pointerOn;
    if (!s) return;
    Place(s, sx, sy, false);
    EmitMove(s);
}

void OnButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
    Surface* s = g->pointerOn;
    if (!s) return;
    int b = button == BTN_LEFT ? 1 : button == BTN_MIDDLE ? 2 : button == BTN_RIGHT ? 3 : 0;
    if (!b) return;
    Event e;
    e.type = state == WL_POINTER_BUTTON_STATE_PRESSED ? EventType::ButtonDown : EventType::ButtonUp;
    e.window = Target(s);
    e.button = b;
    e.x = g->pointerX;
    e.y = g->pointerY;
    Emit(e);
}

// Ten units a notch: a notch toward the user is -WHEEL_DELTA.
void OnAxis(void*, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
    Surface* s = g->pointerOn;
    if (!s || axis != WL_POINTER_AXIS_VERTICAL_SCROLL) return;
    int delta = (int)lround(-wl_fixed_to_double(value) * 12);
    if (!delta) return;
    Event e;
    e.type = EventType::Wheel;
    e.window = Target(s);
    e.wheelDelta = delta;
    e.x = g->pointerX;
    e.y = g->pointerY;
    Emit(e);
}

// Seat version 4: none of the later pointer events (frames, axis sources) come.
const wl_pointer_listener kPointer = {OnPointerEnter, OnPointerLeave, OnMotion, OnButton, OnAxis,
                                     nullptr, nullptr, nullptr, nullptr, nullptr};

void OnCapabilities(void*, wl_seat* seat, uint32_t caps) {
    State& s = *g;
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !s.keyboard) {
        s.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(s.keyboard, &kKeyboard, nullptr);
    } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && s.keyboard) {
        wl_keyboard_destroy(s.keyboard);
        s.keyboard = nullptr;
        s.keyFocus = nullptr;
    }
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !s.pointer) {
        s.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(s.pointer, &kPointer, nullptr);
    } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && s.pointer) {
        wl_pointer_destroy(s.pointer);
        s.pointer = nullptr;
        s.pointerOn = nullptr;
    }
}

void OnSeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener kSeat = {OnCapabilities, OnSeatName};

}  // namespace

void BindSeat(uint32_t name, uint32_t version) {
    // Version 4 has key repeat information and nothing after it is used.
    g->seat = static_cast<wl_seat*>(wl_registry_bind(g->registry, name, &wl_seat_interface, std::min(version, 4u)));
    wl_seat_add_listener(g->seat, &kSeat, nullptr);
}

void DropInput() {
    State& s = *g;
    if (s.keyboard) wl_keyboard_destroy(s.keyboard);
    if (s.pointer) wl_pointer_destroy(s.pointer);
    if (s.seat) wl_seat_destroy(s.seat);
    if (s.xkbState) xkb_state_unref(s.xkbState);
    if (s.keymap) xkb_keymap_unref(s.keymap);
    s.keyboard = nullptr;
    s.pointer = nullptr;
    s.seat = nullptr;
    s.xkbState = nullptr;
    s.keymap = nullptr;
}

void NoteFocus() {
    State& s = *g;
    bool now = s.keyFocus != nullptr;
    if (now == s.hadFocus) return;
    s.hadFocus = now;
    Event e;
    e.type = now ? EventType::FocusGained : EventType::FocusLost;
    e.window = now ? Owner(s.keyFocus) : 0;
    Emit(e);
}

void SetCursorVisible(WindowId id, bool visible) {
    State& s = *g;
    display::TreeWindow* w = Find(id);
    if (!w) return;
    WindowId top = TopLevelOf(w)->id;
    for (auto& [sid, surface] : s.surfaces) {
        if (Owner(surface.get()) != top) continue;
        surface->cursorHidden = !visible;
        if (!visible && s.pointer && s.pointerOn == surface.get())
            wl_pointer_set_cursor(s.pointer, s.pointerSerial, nullptr, 0, 0);
    }
}

bool QueryPointer(int* x, int* y) {
    *x = g->pointerX;
    *y = g->pointerY;
    return true;
}

WindowId FocusedTopLevel() { return g->keyFocus ? Owner(g->keyFocus) : 0; }

}  // namespace wl
