// Internals shared by the wayland backend's files: the connection's one
// record and the helpers every concern needs. Every libwayland and
// xkbcommon call the platform makes is in this folder.
//
// Wayland has no global coordinates and no windows of other programs. Each
// top-level window of ours is an xdg_toplevel surface whose buffer we
// compose ourselves from the window tree (display/window_tree.h): the
// compositor sees only the top-level. Screen coordinates are a top-level
// window's own x, y plus the position within it; see wayland_input.cpp for
// the full-screen surface.
#pragma once

#include "display/backend.h"
#include "display/pixel_rows.h"
#include "display/window_tree.h"

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "viewporter-client.h"
#include "wlr-input-inhibitor-unstable-v1-client.h"
#include "xdg-shell-client.h"
// The layer shell's C header names a parameter "namespace".
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client.h"
#undef namespace

struct wl_egl_window;

namespace wl {

using display::Event;
using display::EventType;
using display::WindowId;

struct Buffer {
    wl_buffer* buffer = nullptr;
    void* data = nullptr;
    size_t size = 0;
    int width = 0, height = 0, stride = 0;
    uint32_t format = 0;
    bool busy = false;  // the compositor may still read it (until release)
};

struct Output {
    wl_output* output = nullptr;
    uint32_t name = 0;  // the registry's
    int width = 0, height = 0;  // the current mode, in pixels
    int refreshMhz = 0;
    int scale = 1;
    bool done = false;
};

// The compositor's side of one top-level window of ours (or of a black
// cover on an output the full-screen window is not on).
struct Surface {
    WindowId id = 0;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;  // instead of the two above, where the layer shell is offered
    bool closed = false;     // the compositor closed the layer surface (its output went)
    wp_viewport* viewport = nullptr;
    bool configured = false;
    int logicalW = 0, logicalH = 0;  // the compositor's size for it, 0 when it leaves it to us
    Buffer buffers[2];
    int shown = -1;          // the buffer last committed
    wl_callback* frame = nullptr;  // the last commit's frame callback, until it is done
    bool dirty = false;      // the composed tree changed since the last commit
    bool direct = false;     // the last commit came straight from a frame: the tree's pixels are out of date
    bool fullScreen = false;
    bool cursorHidden = false;
    WindowId coverFor = 0;   // a cover: input counts as this window's
    Output* coverOutput = nullptr;
    Output* on = nullptr;    // the output the surface entered last
    wl_egl_window* eglWindow = nullptr;  // the hardware device draws it (wayland_gl.cpp)
    // Full-screen pointer positions: local + offset (wayland_input.cpp).
    bool anchored = false;
    int offsetX = 0, offsetY = 0;
};

struct State {
    wl_display* dpy = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wp_viewporter* viewporter = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    uint32_t layerShellVersion = 0;
    zwlr_input_inhibit_manager_v1* inhibitManager = nullptr;
    zwlr_input_inhibitor_v1* inhibitor = nullptr;  // held while the full-screen window is shown
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    bool has565 = false;
    std::vector<std::unique_ptr<Output>> outputs;
    bool outputsChanged = false;

    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* xkbState = nullptr;

    display::WindowTree tree;
    std::vector<WindowId> topLevels;  // creation order
    std::map<WindowId, std::unique_ptr<Surface>> surfaces;  // by top-level window (covers by their own id)
    WindowId nextId = 0;
    std::deque<Event> pending;

    Surface* keyFocus = nullptr;
    bool hadFocus = false;     // one of ours held the keyboard at the last look
    Surface* pointerOn = nullptr;
    uint32_t pointerSerial = 0;
    int pointerX = 0, pointerY = 0;  // screen
    bool pointerKnown = false;
    WindowId fullScreen = 0;   // the full-screen window, which the covers go with
    Surface* paced = nullptr;  // the surface whose frames set the pace
    std::string runtimeDir;    // single-instance records (wayland_window.cpp)
};

extern State* g;

// Ids start high so that an id given on a command line (an X window's, say)
// is never taken for one of ours.
constexpr WindowId kFirstId = 0x70000000;
constexpr WindowId kForeignBit = 0x100000000ull;

Surface* SurfaceOf(WindowId topLevel);
display::TreeWindow* Find(WindowId id);
display::TreeWindow* TopLevelOf(display::TreeWindow* w);
// Ends the process: the compositor is gone.
[[noreturn]] void Lost();
// Sends what is queued; the connection's failure is Lost().
void FlushOut();
// Reads and dispatches what the compositor sent, waiting at most timeoutMs
// (0: only what is there; -1: no limit) also for wakeFd when not -1.
void Pump(int timeoutMs, int wakeFd = -1);
// The monotonic clock in milliseconds, for bounded waits.
int64_t NowMs();

// Connection (wayland_connection.cpp)
bool Open(const char* args);
void Close();
void Flush();
bool PollEvent(Event* out);
void WaitEvents(int timeoutMs, int wakeFd);

// Outputs (wayland_outputs.cpp)
void BindOutput(uint32_t name, uint32_t version);
bool DropOutput(uint32_t name);
Output* FirstOutput();
Output* OutputOf(wl_output* o);
display::DesktopMode DesktopMode();
int RefreshHz();
// Covers every output but the full-screen window's with black, anew.
void UpdateCovers();

// Windows (wayland_window.cpp)
WindowId CreateWindow(const display::WindowDesc& d);
void DestroyWindow(WindowId id);
void MapWindow(WindowId id, bool visible);
void MoveWindow(WindowId id, int x, int y, int width, int height);
bool WindowExists(WindowId id);
void SetTitle(WindowId id, const char* title);
void SetClassProperty(WindowId id, const char* className);
void SetBackground(WindowId id, bool has, uint32_t xrgb);
bool ClientSize(WindowId id, int* width, int* height);
bool ScreenOrigin(WindowId id, int* x, int* y);
void RaiseAndFocus(WindowId id);
WindowId FindTopLevel(const char* className, const char* title);
Surface* NewSurface(WindowId id, const char* title, bool fullScreen, wl_output* output, Surface* parent);
// A layer surface on output: full screen on the overlay layer, or (a
// dialog over the full-screen window) centred at its own size.
Surface* NewLayerSurface(WindowId id, bool fullScreen, bool keyboard, Output* output, int width, int height);
// The full-screen layer surface goes below the overlay layer while a dialog
// of ours is shown over it (or back up).
void LowerFullScreen(bool lower);
void DropSurface(Surface* s);

// Input (wayland_input.cpp)
void BindSeat(uint32_t name, uint32_t version);
void DropInput();
void NoteFocus();
void SetCursorVisible(WindowId id, bool visible);
bool QueryPointer(int* x, int* y);
WindowId FocusedTopLevel();

// Presentation (wayland_present.cpp)
void Present(WindowId id, int x, int y, int width, int height, const uint32_t* pixels, int pitchBytes);
void Present565(WindowId id, int x, int y, int width, int height, const uint16_t* pixels, int pitchBytes);
void PresentRows(WindowId id, int x, int y, int width, int height, const display::RowSource& rows);
void FillRect(WindowId id, int x, int y, int width, int height, uint32_t xrgb);
bool PresentFit(WindowId id, int width, int height, const void* pixels, int pitchBytes, int bitsPerPixel);
// Commits every surface whose composed pixels changed.
void CommitDirty();
void WaitForRefresh();
void FreeBuffers(Surface* s);
// A cover's black, or a surface's first picture before anything was drawn.
void CommitBlack(Surface* s);

// EGL (wayland_gl.cpp)
void* GlNativeDisplay();
display::GlPlatform GlPlatform();
unsigned long GlWindowVisual(WindowId id);
uintptr_t GlNativeWindow(WindowId id);
void DropGlWindow(Surface* s);

}  // namespace wl
