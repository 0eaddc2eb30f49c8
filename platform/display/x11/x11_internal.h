// Internals shared by the x11 backend's files: the connection's one
// record, error trapping and the helpers every concern needs. Only the
// files of this folder include it; every Xlib (and XShm, XRandR, XKB) call
// the platform makes is in this folder, so its whole dependency on the
// system reads in one place.
#pragma once

#include "display/backend.h"
#include "display/pixel_rows.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace x11 {

using display::Event;
using display::EventType;
using display::WindowId;

struct Win {
    Window parent = 0;
    bool topLevel = false;
    bool overrideRedirect = false;
    bool mapped = false;
    int width = 0, height = 0;
    XIC xic = nullptr;
    bool imEnabled = true;
    std::vector<long> icon;  // its _NET_WM_ICON, which its covers repeat
};

struct State {
    ::Display* dpy = nullptr;
    int screen = 0;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 24;
    Colormap colormap = 0;
    int width = 0, height = 0, bpp = 32, refresh = 60;
    Atom wmProtocols = 0, wmDelete = 0, netWmIcon = 0, netWmName = 0, utf8 = 0, netWmState = 0, netWmStateAbove = 0,
         netActiveWindow = 0, plonkadeClass = 0, plonkadeMessage = 0, netWmPid = 0, netWmWindowType = 0,
         netWmWindowTypeDialog = 0, motifWmHints = 0;
    Cursor blank = 0;
    GC gc = nullptr;
    std::map<Window, Win> windows;
    XIM xim = nullptr;
    Window grabWindow = 0;  // holds the keyboard and pointer grab now
    // The full-screen window that should hold the grab, and when to try
    // again while it does not (another client held it).
    Window grabWanted = 0;
    int64_t grabRetryAtMs = 0;
    // Xwayland: the compositor's window manager owns the focus. The window
    // that had it when the grab was taken is where it hands it back.
    bool xwayland = false;
    Window focusBeforeGrab = 0;
    std::deque<Event> pending;
    // The presentation images: two shared ones used in turn, or one plain.
    bool shmAvailable = false;
    int shmCompletion = -1;  // the ShmCompletion event type
    struct Image {
        XImage* image = nullptr;
        XShmSegmentInfo shm{};
        bool busy = false;  // a put from it may still be reading it
    } images[2];
    int imageCount = 0, nextImage = 0;
    bool imageIsShm = false;
    int imageW = 0, imageH = 0;
    bool direct = false;  // the images hold XRGB8888 as it is (no per-pixel packing)
    int rShift = 16, gShift = 8, bShift = 0, rBits = 8, gBits = 8, bBits = 8;
    // Monitors (x11_monitors.cpp). The platform's screen is the primary
    // monitor, (width, height) above, with its top-left corner at
    // (primaryX, primaryY) of the root window. Screen coordinates are root
    // coordinates less (originX, originY), the primary's corner when the
    // full-screen run began (or now, with none), so the primary monitor
    // starts at (0, 0) and the others may lie at negative coordinates, as
    // on the real platform.
    int primaryX = 0, primaryY = 0, originX = 0, originY = 0;
    int randrEvent = -1, randrNotify = -1;  // RRScreenChangeNotify's and RRNotify's event types, -1 without RandR
    struct Rect {
        int x, y, width, height;
        bool operator==(const Rect&) const = default;
    };
    std::vector<Rect> others;  // every other monitor, in root coordinates
    Window coverOwner = 0;     // the full-screen window the covers belong to
    std::vector<Window> covers;
    bool coversHideCursor = false;
};

// A plain pointer: at process exit the connection stays reachable (the
// server cleans up after the client), nothing runs Xlib from a destructor.
extern State* g;

// Errors from the server between the two are recorded, not fatal.
void BeginTrap();
bool EndTrap();
Win* Find(Window w);
unsigned long Pixel(uint32_t xrgb);
std::string Latin1ToUtf8(const char* text);
bool ReadStringProperty(Window w, Atom prop, std::string* out);

inline int ScreenX(int rootX) { return rootX - g->originX; }
inline int ScreenY(int rootY) { return rootY - g->originY; }

// Connection (x11_connection.cpp)
bool Open(const char* args);
void Close();
display::DesktopMode DesktopMode();
int RefreshHz();
void Beep();
void Flush();

// Windows and their properties (x11_window.cpp)
void SetClassProperty(WindowId id, const char* className);
void SetTitle(WindowId id, const char* title);
WindowId CreateWindow(const display::WindowDesc& d);
// _NET_WM_PID and WM_CLIENT_MACHINE: which process, on which host, owns a top-level window.
void SetOwnerProperties(Window w);
void SetProgramClassHint(Window w);
// Drops our record of a window (and the grab it held); the server's side is the caller's.
void Forget(Window id);
void DestroyWindow(WindowId id);
void MapWindow(WindowId id, bool visible);
void MoveWindow(WindowId id, int x, int y, int width, int height);
bool WindowExists(WindowId id);
void SetIcon(WindowId id, int width, int height, const uint32_t* argb);
void SetBackground(WindowId id, bool has, uint32_t xrgb);
bool ClientSize(WindowId id, int* width, int* height);
bool ScreenOrigin(WindowId id, int* x, int* y);
void RaiseAndFocus(WindowId id);
void SetFocus(WindowId id);
WindowId FindTopLevel(const char* className, const char* title);
bool PostForeign(WindowId id, uint32_t message, uint32_t wParam, uint32_t lParam);

// Input, focus and events (x11_input.cpp)
bool GrabNow(Window w);
bool GrabInput(WindowId id);
void UngrabInput();
WindowId FocusedTopLevel();
bool PollEvent(Event* out);
void WaitEvents(int timeoutMs, int wakeFd);
void SetCursorVisible(WindowId id, bool visible);
bool QueryPointer(int* x, int* y);
void WarpPointer(int x, int y);
bool HasInputMethod();
void SetInputMethodEnabled(WindowId id, bool enabled);
void SetGrabLock(bool locked);

// Monitors and the covers over the ones the saver does not draw on (x11_monitors.cpp)
void OpenMonitors();
// A monitor came, went or changed (RRScreenChangeNotify).
void MonitorsChanged(XEvent& ev);
// A full-screen window: covered in step with it being shown, moved, gone.
void CoverMonitors(Window saver, bool shown);
void DropCovers(Window saver);
bool IsCover(Window w);
// Input in a cover window counts as input in the window it covers for.
Window RouteInput(Window w);
void SetCoversCursor(Window saver, bool visible);
void SetCoversIcon(Window saver);

// Presentation (x11_present.cpp)
void FreeImage();
void NoteCompletion(const XEvent& ev);
void Present(WindowId id, int x, int y, int width, int height, const uint32_t* pixels, int pitchBytes);
void Present565(WindowId id, int x, int y, int width, int height, const uint16_t* pixels, int pitchBytes);
void FillRect(WindowId id, int x, int y, int width, int height, uint32_t xrgb);
void PresentRows(WindowId id, int x, int y, int width, int height, const display::RowSource& rows);

// EGL on this connection (x11_gl.cpp)
void* GlNativeDisplay();
unsigned long GlWindowVisual(WindowId id);
void GlGuard();
void StopGlWatch();

// Says so in one line and ends the process with 255 (x11_connection.cpp).
[[noreturn]] void LostConnection();

}  // namespace x11
