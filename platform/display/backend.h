// The narrow table every display backend fills. The window layer (user/)
// and the presentation path (display.h) talk to the display only through
// it, so a backend is one folder and one table; nothing above knows which
// one runs. Optional capabilities may be null and callers check them.
//
// Window ids are the backend's own (X window ids on x11, synthetic on
// offscreen) and become HWND values unchanged. A "foreign" window is one the
// backend knows but the window layer did not create (another process's
// window on x11, a test's host window on offscreen).
//
// Coordinates: positions given for a window are relative to its parent's
// client area (the screen for top-level windows); event positions are
// screen coordinates.
#pragma once

#include <stdint.h>

#include "display/display.h"

namespace display {

using WindowId = uint64_t;

enum class EventType {
    Nothing,
    KeyDown,       // vk (modifiers by side, VK_LSHIFT ..., or generic), ch (0 when the key makes no character), repeat
    KeyUp,         // vk
    MouseMove,     // x, y (screen)
    ButtonDown,    // button 1 left, 2 middle, 3 right; x, y
    ButtonUp,
    Wheel,         // delta in WHEEL_DELTA units (120 per notch, + away from the user); x, y
    FocusGained,      // the application gained the keyboard focus
    FocusLost,        // the application lost it to a window of another program
    Exposed,          // window, x, y, width, height (client coordinates)
    Destroyed,     // window was destroyed behind our back (its host died, or it was foreign)
    ForeignMessage, // window, message, wParam, lParam from another process
    CloseRequest,  // the window manager asks window to close
    Power,         // message (WM_POWER / WM_POWERBROADCAST), wParam
};

struct Event {
    EventType type = EventType::Nothing;
    WindowId window = 0;  // the window the event happened in, 0 when unknown
    int vk = 0;
    unsigned ch = 0;
    bool repeat = false;
    int x = 0, y = 0, width = 0, height = 0;
    int button = 0;
    int wheelDelta = 0;
    uint32_t message = 0, wParam = 0, lParam = 0;
};

struct WindowDesc {
    WindowId parent = 0;  // 0: a top-level window
    WindowId owner = 0;   // top-level windows: the window it stays above (dialog owners)
    int x = 0, y = 0, width = 0, height = 0;
    bool overrideRedirect = false;  // unmanaged: full-screen saver windows and what they own
    bool topmost = false;
    bool fullScreen = false;  // the topmost pop-up over the whole screen (x11: other monitors get black covers)
    // What a window manager may offer for a managed top-level window: a
    // window that is neither sizable nor has a maximise box keeps its size.
    bool sizable = true;
    bool minimizeBox = true;
    bool maximizeBox = true;
    bool dialog = false;  // a dialog box, typed as one for the window manager
    bool hasBackground = false;
    uint32_t background = 0;  // XRGB8888
    const char* title = "";
    const char* className = "";
};

// The EGL platform a backend's glNativeDisplay is a display of.
enum class GlPlatform { X11, Wayland };

struct Backend {
    const char* name;

    // args is what followed "name:" in PLONKADE_DISPLAY (may be empty).
    bool (*open)(const char* args);
    void (*close)();
    DesktopMode (*desktopMode)();
    int (*refreshHz)();
    void (*waitForRefresh)();

    WindowId (*createWindow)(const WindowDesc& desc);  // 0 on failure
    void (*destroyWindow)(WindowId window);
    void (*mapWindow)(WindowId window, bool visible);
    void (*moveWindow)(WindowId window, int x, int y, int width, int height);
    bool (*windowExists)(WindowId window);
    void (*setTitle)(WindowId window, const char* title);
    void (*setClassProperty)(WindowId window, const char* className);
    void (*setIcon)(WindowId window, int width, int height, const uint32_t* argb);  // optional
    void (*setBackground)(WindowId window, bool has, uint32_t xrgb);                  // optional
    bool (*clientSize)(WindowId window, int* width, int* height);
    bool (*screenOrigin)(WindowId window, int* x, int* y);  // client area's top-left on the screen

    void (*present)(WindowId window, int x, int y, int width, int height, const uint32_t* pixels,
                    int pitchBytes);
    void (*present565)(WindowId window, int x, int y, int width, int height, const uint16_t* pixels,
                       int pitchBytes);
    void (*fillRect)(WindowId window, int x, int y, int width, int height, uint32_t xrgb);

    // Takes one pending event; false when none is waiting.
    bool (*pollEvent)(Event* event);
    // Blocks until an event may be waiting, wakeFd (when not -1) is
    // readable, or timeoutMs passes (-1: no limit).
    void (*waitEvents)(int timeoutMs, int wakeFd);

    void (*setCursorVisible)(WindowId window, bool visible);
    bool (*queryPointer)(int* x, int* y);
    WindowId (*windowAt)(int x, int y);  // optional: deepest visible window at a screen point
    void (*warpPointer)(int x, int y);
    bool (*grabInput)(WindowId window);  // keyboard and pointer
    void (*ungrabInput)();
    void (*raiseAndFocus)(WindowId window);
    void (*setFocus)(WindowId window);            // optional: keyboard focus to a top-level window
    WindowId (*focusedTopLevel)();                 // optional: the top-level window holding the focus
    WindowId (*findTopLevel)(const char* className, const char* title);  // optional; NULL matches any
    // Delivers a message to a window of another process running this
    // platform; false when window is no such window (the caller drops it).
    bool (*postForeign)(WindowId window, uint32_t message, uint32_t wParam, uint32_t lParam);  // optional
    void (*beep)();                        // optional
    bool (*hasInputMethod)();              // optional
    void (*setInputMethodEnabled)(WindowId window, bool enabled);  // optional
    void (*setGrabLock)(bool locked);      // optional: keep input grabbed while the saver runs
    void (*flush)();                       // optional: finish pending output (capture at exit)
    // Optional: shows a frame covering the window's client area exactly
    // from the caller's buffer in place; false when the window does not
    // allow it now (the caller presents a copy). See display::ScanOutToWindow.
    bool (*scanOut)(WindowId window, const void* pixels, int pitchBytes, int width, int height, int bitsPerPixel);
    void (*releaseScanOut)(const void* pixels);

    // Optional, for EGL windows on this display (the hardware device): the
    // native display handle EGL is opened on (an Xlib Display*), and the
    // visual id of a window, to choose its EGL configuration by.
    void* (*glNativeDisplay)();
    unsigned long (*glWindowVisual)(WindowId window);

    // A frame written row by row by its source straight into the display's
    // buffer; see display::PresentRowsToWindow.
    void (*presentRows)(WindowId window, int x, int y, int width, int height, const RowSource& rows);

    // Optional, with glNativeDisplay: called before every EGL call that
    // reaches the display's server (making, showing in, dropping a window
    // surface). Ends the process as a lost connection does when the
    // connection is gone, and from then on also when it goes while EGL is
    // inside a call, which EGL itself may never return from.
    void (*glGuard)();

    // Optional: shows a frame smaller than the window scaled up to fill it,
    // its aspect kept between black bars, by the display itself (the
    // compositor's scaler); false when it cannot (the caller stretches).
    bool (*presentFit)(WindowId window, int width, int height, const void* pixels, int pitchBytes, int bitsPerPixel);

    // Optional, for EGL beside glNativeDisplay: its platform (null: X11),
    // and the native window a window's EGL surface is made on (null: the
    // window id itself, as on X11; 0 when the window cannot have one). The
    // window's frames then reach the display through EGL alone.
    GlPlatform (*glPlatform)();
    uintptr_t (*glNativeWindow)(WindowId window);
};

// The active backend, opened on first use; null when none could be opened.
const Backend* Active();

// The backend compiled in under a name ("x11", "offscreen").
const Backend* OffscreenBackend();
const Backend* X11Backend();
const Backend* WaylandBackend();  // null in a build without it

// Closes the active backend; the next Active() opens one again, reading
// PLONKADE_DISPLAY anew (tests use it to reset).
void Shutdown();

// Events that tests (or the platform itself) put in front of the backend's.
void InjectEvent(const Event& event);
// Takes the next event: injected ones first, then the backend's.
bool NextEvent(Event* event);

}  // namespace display
