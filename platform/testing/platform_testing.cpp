// The test hooks: thin doors into the platform's own state. Input goes in
// front of the display's own events, so it takes the path real input takes.
#include "testing/platform_testing.h"

#include <string.h>

#include "display/backend.h"
#include "display/offscreen/offscreen.h"
#include "kernel/platform_internal.h"
#include "kernel/root.h"
#include "testing/directx_testing.h"
#include "testing/registry_testing.h"
#include "user/user_internal.h"

namespace {

using display::Event;
using display::EventType;

// Turns test calls into display events and direct changes of platform state. Keys, mouse, power
// and activation are packed into an Event and injected; clock, family and screen calls go straight
// to the module concerned. Buttons and the wheel carry no position of their own, so they read the
// pointer first, and a test has to move it beforehand.
POINT Pointer() {
    POINT p{0, 0};
    GetCursorPos(&p);
    return p;
}

}  // namespace

// Resets every subsystem, not just the root, so a test starts as a fresh
// process would.
void TestResetPlatform() {
    platform::ResetRoot();
    registry_testing::ResetRegistry();
    directx_testing::Reset();
}

bool TestReadScreen(int* width, int* height, std::vector<uint32_t>* xrgb) {
    return offscreen::ReadScreen(width, height, xrgb);
}

void TestSetFamily(const char* family) {
    // Case is ignored; null and every name other than "9x" select Nt.
    platform::SetFamily(family && strcasecmp(family, "9x") == 0 ? platform::Family::Win9x : platform::Family::Nt);
}

// The unsigned difference wraps, so the step is never negative: from 0xFFFFFFF0 to 0x10 the clock
// advances 0x20, or 32 ms.
void TestSetTickCount(DWORD value) { platform::AdvanceClockMs((DWORD)(value - GetTickCount())); }

void TestAdvanceTickCount(DWORD ms) { platform::AdvanceClockMs(ms); }

void TestKeyDown(int vk, unsigned ch) {
    Event e;
    e.type = EventType::KeyDown;
    e.vk = vk;
    e.ch = ch;
    display::InjectEvent(e);
}

void TestKeyUp(int vk) {
    Event e;
    e.type = EventType::KeyUp;
    e.vk = vk;
    display::InjectEvent(e);
}

void TestKeyPress(int vk, unsigned ch) {
    TestKeyDown(vk, ch);
    TestKeyUp(vk);
}

void TestMouseMove(int x, int y) {
    // The screen's pointer moves before the event goes in, so whoever handles the event finds it
    // already there.
    offscreen::SetPointer(x, y);
    Event e;
    e.type = EventType::MouseMove;
    e.x = x;
    e.y = y;
    display::InjectEvent(e);
}

void TestMouseButton(int button, bool down) {
    POINT p = Pointer();
    Event e;
    e.type = down ? EventType::ButtonDown : EventType::ButtonUp;
    e.button = button;
    e.x = p.x;
    e.y = p.y;
    display::InjectEvent(e);
}

void TestMouseWheel(int delta) {
    POINT p = Pointer();
    Event e;
    e.type = EventType::Wheel;
    e.wheelDelta = delta;
    e.x = p.x;
    e.y = p.y;
    display::InjectEvent(e);
}

void TestSetCursorPos(int x, int y) {
    offscreen::SetPointer(x, y);
    // No event is injected here, so the user module's copy of the position is written by hand
    // beside the screen's.
    user::S().pointer = POINT{x, y};
}

void TestActivateApp(bool active) {
    user::State& s = user::S();
    Event e;
    e.type = active ? EventType::FocusGained : EventType::FocusLost;
    if (active) {
        // Walks from the newest window back to the first visible one without a parent. If none
        // qualifies, e.window keeps its default.
        for (auto it = s.creationOrder.rbegin(); it != s.creationOrder.rend(); ++it) {
            user::Window* w = user::Find(*it);
            if (w && !w->parent && (w->style & WS_VISIBLE)) {
                e.window = (display::WindowId)(uintptr_t)*it;
                break;
            }
        }
    }
    if (const display::Backend* b = display::Active(); b && b->setFocus && !active) offscreen::ClearFocus();
    display::InjectEvent(e);
}

void TestPowerEvent(UINT message, WPARAM wParam) {
    Event e;
    e.type = EventType::Power;
    e.message = message;
    e.wParam = (uint32_t)wParam;
    display::InjectEvent(e);
}

HWND TestCreateHostWindow(int x, int y, int width, int height) {
    // The HWND is just the foreign window's id in another type; TestDestroyHostWindow casts it
    // back.
    return (HWND)(uintptr_t)offscreen::CreateForeignWindow(x, y, width, height, 0x00C0C0C0);
}

void TestDestroyHostWindow(HWND host) { offscreen::DestroyForeignWindow((display::WindowId)(uintptr_t)host); }
