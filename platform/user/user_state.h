// The window layer's share of the platform root: classes, windows, the
// message queue, timers, focus and activation, cursor and key state.
//
// Invariants:
// - A window is in `windows` from the moment CreateWindowExA makes it until
//   its WM_NCDESTROY has returned; IsWindow is TRUE for exactly that time.
// - Nothing keeps a Window* across a call into a window procedure: the
//   procedure may destroy any window. Code looks windows up again by handle.
// - `posted` and `input` never hold messages for a window that is gone.
// - Two key tables: `keys` is the keyboard and mouse as the input has left
//   them (GetAsyncKeyState); `syncKeys` is the state as of the input message
//   the program retrieved last (GetKeyState). Every queued input message
//   carries the table as it stood right after its own event, and removing
//   it from the queue makes that the synchronous state, so a key read while
//   Shift comes up later in the same batch still sees Shift down.
#pragma once

#include <stdint.h>
#include <windows.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "user/suspend_watch.h"

namespace user {

struct WindowClass {
    std::string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0, wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    int windows = 0;
};

// A device context: the screen's, or one window's client area.
struct DeviceContext {
    uint32_t magic = 0x44435844;  // tells our DCs from stray pointers
    HWND hwnd = nullptr;          // null: the screen
};

struct Window {
    HWND hwnd = nullptr;
    WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0, exStyle = 0;
    HWND parent = nullptr;  // child windows: the parent (may be a foreign window)
    HWND owner = nullptr;   // top-level windows: the owner (may be foreign)
    std::vector<HWND> children;
    RECT rect{};  // relative to the parent's client area, or the screen
    std::string text;
    HINSTANCE instance = nullptr;
    LONG_PTR id = 0;  // GWL_ID / hMenu
    LONG_PTR userData = 0;
    std::vector<uint8_t> extra;
    bool dialog = false;
    LONG_PTR dialogLongs[3] = {0, 0, 0};  // DWL_MSGRESULT, DWL_DLGPROC, DWL_USER
    void* internal = nullptr;
    void (*releaseInternal)(void*) = nullptr;
    bool invalid = false, erase = false;
    RECT update{};
    bool destroying = false;
    bool fullScreen = false;  // topmost pop-up over the whole screen: grabs input while shown
    bool unmanaged = false;   // shown without the window manager (full screen, or owned by such)
    DeviceContext dc;
    HIMC inputContext = nullptr;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT interval;
    TIMERPROC proc;
    uint64_t due;
};

struct InputMessage {
    MSG msg;
    unsigned ch;  // the character a key makes, for TranslateMessage
    uint8_t keys[256];  // the key table right after this message's event
};

struct State {
    bool envRead = false;
    std::vector<std::unique_ptr<WindowClass>> classes;
    ATOM nextAtom = 0xC000;
    std::map<HWND, std::unique_ptr<Window>> windows;
    std::vector<HWND> creationOrder;

    std::deque<MSG> posted;
    std::deque<InputMessage> input;
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    UINT_PTR nextThreadTimer = 0x7F00;

    bool appActive = false;
    HWND active = nullptr;
    HWND focus = nullptr;

    HCURSOR cursor = nullptr;  // set at first use to the arrow
    bool cursorKnown = false;
    int cursorCount = 0;
    int cursorApplied = -1;  // what the display shows: 1 visible, 0 hidden, -1 not told yet

    std::map<std::string, UINT> registeredMessages;  // upper-cased name -> number

    POINT pointer{};         // last pointer position the input reported (screen)
    uint8_t keys[256] = {};      // bit 0x80 down, bit 0x01 toggled: as the input left them
    uint8_t syncKeys[256] = {};  // the same, as of the last input message retrieved
    MSG lastKey{};
    unsigned lastKeyChar = 0;
    bool lastKeyValid = false;
    MSG lastClick{};
    bool lastClickValid = false;

    long timersRetrieved = 0;
    long closeAfter = -1;  // PLONKADE_CLOSE_AFTER
    bool closeSent = false;
    uint64_t waitedMs = 0;  // blocked in GetMessageA: the bound when no timer runs
    int endSignal = 0;      // the signal whose close request is out

    SuspendWatch suspendWatch;

    bool screenSaverRunning = false;
    bool screenSaverActive = true;

    DeviceContext screenDC;
};

}  // namespace user
