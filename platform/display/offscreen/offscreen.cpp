// The offscreen display: a screen that is a framebuffer in memory.
//
// Windows are records with synthetic ids, a rectangle relative to their
// parent and a pixel buffer of their own. The screen is recomposited from
// those buffers, bottom to top (top-level windows in z-order, each followed
// by its children in creation order), clipped to each window's parent
// chain, over a teal desktop. A window's buffer starts as its background
// colour when it has one; a window with neither a background nor anything
// presented is transparent. Presenting copies into the window's buffer and
// recomposites only the screen rectangle it touched.
//
// The full-screen saver's case goes faster: a present (or fill) into an
// opaque top-level window with no mapped children, wholly on the screen and
// with nothing mapped above it, writes straight into the screen, and the
// window becomes the stale one: its buffer is out of date and its true
// pixels are the screen's under it. One frame is then one pass over the
// screen. Invariant: while a window is stale, nothing has changed its
// geometry, its place in the stack or the screen under it, so its buffer
// can be rebuilt from the screen. Every entry point that changes windows or
// the screen other than that way settles first (rebuilds the buffer, or
// drops it when the stale window is going away), so compositing only ever
// reads up-to-date buffers. At most one window is stale at a time.
//
// A full-window frame can go further still: scanning out shows the
// caller's own buffer (XRGB8888 or RGB565) as the stale window's pixels, as
// a display controller scans out a flipped surface, and copies nothing.
// While a buffer is scanned out the screen under the stale window is out of
// date and the buffer holds its true pixels. Whatever reads the screen
// (capture, ReadScreen) first materialises the buffer into it, and whatever
// changes windows or the screen (every Settle, any other present or fill,
// releaseScanOut, close) materialises it and ends the borrow, so the owner
// may free the buffer as soon as releaseScanOut returns. A scanned-out
// buffer is only read, never written.
//
// Settings: PLONKADE_CAPTURE=FILE.png writes the screen when the backend is
// flushed (process exit) and PLONKADE_CAPTURE_EVERY=N every N presents, to
// FILE-000001.png and on.
#include "display/offscreen/offscreen.h"

#include "display/pixel_rows.h"
#include "display/window_tree.h"
#include "kernel/platform_internal.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <assert.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace offscreen {

namespace {

using display::Event;
using display::EventType;
using display::WindowId;

constexpr uint32_t kDesktopColour = 0x00008080;

using Win = display::TreeWindow;
using Rect = display::TreeRect;
using display::Intersect;
using display::ResetPixels;

struct State {
    int width = 1280, height = 720, bpp = 32;
    std::vector<uint32_t> screen;
    display::WindowTree tree;
    std::vector<WindowId> topLevels;  // bottom to top
    WindowId nextId = 0x00010010;
    int pointerX = 0, pointerY = 0;
    WindowId focus = 0;
    std::deque<Event> events;
    std::string capture;
    // The screen as it was just before the last top-level window went away
    // (empty once something is presented again): a saver run ends by
    // destroying its window, and the capture at exit should show what the
    // run showed, not the bare desktop left behind.
    std::vector<uint32_t> lastShown;
    WindowId stale = 0;  // see the invariant above
    // The buffer scanned out as the stale window's pixels, or null.
    const void* scanOut = nullptr;
    int scanOutPitch = 0;
    int scanOutBpp = 0;
    long captureEvery = 0;
    long presents = 0;
    long captureIndex = 0;
    bool captureFailed = false;  // said once; no capture is tried after it
};

std::unique_ptr<State> g_state;

Win* Find(WindowId id) { return g_state ? g_state->tree.Find(id) : nullptr; }

// Screen position of a window's top-left; false when it or an ancestor is missing.
bool Origin(const Win* w, int* x, int* y) { return g_state->tree.Origin(w, x, y); }

bool Viewable(const Win* w) { return g_state->tree.Viewable(w); }

void DrawWindow(const Win* w, int originX, int originY, Rect clip) {
    g_state->tree.Draw(w, originX, originY, clip, g_state->screen.data(), g_state->width);
}

void Composite(Rect clip) {
    State& s = *g_state;
    assert(s.stale == 0 && "settle before compositing");
    clip = Intersect(clip, Rect{0, 0, s.width, s.height});
    if (clip.Empty()) return;
    for (int y = clip.y0; y < clip.y1; ++y)
        std::fill(&s.screen[(size_t)y * s.width + clip.x0], &s.screen[(size_t)y * s.width + clip.x1], kDesktopColour);
    for (WindowId id : s.topLevels)
        if (const Win* w = Find(id)) DrawWindow(w, 0, 0, clip);
}

void CompositeAll() { Composite(Rect{0, 0, g_state->width, g_state->height}); }

void CompositeWindow(const Win* w) {
    int x, y;
    if (Origin(w, &x, &y)) Composite(Rect{x, y, x + w->width, y + w->height});
}

// Brings the screen under the stale window up to date with the buffer it
// scans out; the borrow goes on.
void Materialise() {
    State& s = *g_state;
    if (!s.scanOut) return;
    const Win* w = Find(s.stale);
    assert(w && "a scanned-out buffer belongs to the stale window");
    const uint8_t* base = static_cast<const uint8_t*>(s.scanOut);
    for (int y = 0; y < w->height; ++y) {
        const uint8_t* row = base + (size_t)y * s.scanOutPitch;
        uint32_t* dst = &s.screen[(size_t)(w->y + y) * s.width + w->x];
        if (s.scanOutBpp == 32) display::CopyRow(reinterpret_cast<const uint32_t*>(row), dst, w->width);
        else display::Widen565Row(reinterpret_cast<const uint16_t*>(row), dst, w->width);
    }
}

void EndScanOut() {
    Materialise();
    g_state->scanOut = nullptr;
}

// Rebuilds the stale window's buffer from the screen, or just forgets it
// when that window is the one about to go (dropping).
void Settle(WindowId dropping = 0) {
    State& s = *g_state;
    if (!s.stale) return;
    EndScanOut();
    Win* w = Find(s.stale);
    s.stale = 0;
    if (!w || w->id == dropping) return;
    for (int y = 0; y < w->height; ++y)
        memcpy(&w->pixels[(size_t)y * w->width], &s.screen[(size_t)(w->y + y) * s.width + w->x], (size_t)w->width * 4);
}

// True when what the screen shows over w is exactly w's own pixels and
// will stay so until a window changes: w is a mapped top-level window,
// wholly on the screen, with no mapped child and nothing mapped above it.
bool Unobscured(const Win* w) {
    State& s = *g_state;
    if (w->parent || !w->mapped || w->x < 0 || w->y < 0 || w->x + w->width > s.width || w->y + w->height > s.height)
        return false;
    for (WindowId c : w->children)
        if (const Win* child = Find(c); child && child->mapped) return false;
    auto it = std::find(s.topLevels.begin(), s.topLevels.end(), w->id);
    if (it == s.topLevels.end()) return false;
    const Rect mine{w->x, w->y, w->x + w->width, w->y + w->height};
    for (++it; it != s.topLevels.end(); ++it) {
        const Win* above = Find(*it);
        if (above && above->mapped && !Intersect(mine, Rect{above->x, above->y, above->x + above->width,
                                                            above->y + above->height}).Empty())
            return false;
    }
    return true;
}

void Restack() {
    State& s = *g_state;
    std::stable_partition(s.topLevels.begin(), s.topLevels.end(), [](WindowId id) {
        Win* w = Find(id);
        return !(w && w->topmost);
    });
}

void Raise(WindowId id) {
    State& s = *g_state;
    auto it = std::find(s.topLevels.begin(), s.topLevels.end(), id);
    if (it == s.topLevels.end()) return;
    s.topLevels.erase(it);
    s.topLevels.push_back(id);
    Restack();
}

// A folder that refused one capture refuses the next: a failure is said
// once, and the run writes no more captures after it.
void Capture(const std::string& path, const uint32_t* pixels, bool more) {
    State& s = *g_state;
    std::string why;
    if (WritePng(path.c_str(), s.width, s.height, pixels, &why)) return;
    s.captureFailed = true;
    fprintf(stderr, "plonkade: cannot write the capture %s: %s%s\n", platform::Printable(path).c_str(), why.c_str(),
            more ? "; no more captures are written in this run" : "");
}

std::string CaptureFrameName(long index) {
    std::string base = g_state->capture;
    if (base.size() > 4 && strcasecmp(base.c_str() + base.size() - 4, ".png") == 0) base.resize(base.size() - 4);
    char suffix[32];
    snprintf(suffix, sizeof suffix, "-%06ld.png", index);
    return base + suffix;
}

// "WxH" (32 bits) or "WxHxBPP", every number whole; null keeps the
// default size, "" (a colon and nothing after it) is refused. No 24-bit
// desktop: the software device renders 16 and 32 bits only (8 is the
// palette case it refuses).
bool ParseScreenSize(const char* args, State* s) {
    if (!args) return true;
    std::vector<std::string> parts;
    for (const char* p = args;; ++p) {
        const char* x = strchrnul(p, 'x');
        parts.emplace_back(p, x);
        if (!*x) break;
        p = x;
    }
    long n[3] = {0, 0, 32};
    bool whole = parts.size() == 2 || parts.size() == 3;
    for (size_t i = 0; whole && i < parts.size(); ++i)
        whole = platform::ReadWholeNumber(parts[i].c_str(), i < 2 ? 1 : 0, i < 2 ? 16384 : 32, &n[i]);
    if (whole && n[2] == 24) {
        fprintf(stderr,
                "plonkade: PLONKADE_DISPLAY='offscreen:%s' asks for a 24-bit desktop, which the offscreen display "
                "does not have; use 8, 16 or 32 bits per pixel\n",
                platform::Printable(args).c_str());
        return false;
    }
    if (whole && (n[2] == 8 || n[2] == 16 || n[2] == 32)) {
        s->width = (int)n[0];
        s->height = (int)n[1];
        s->bpp = (int)n[2];
        return true;
    }
    fprintf(stderr,
            "plonkade: PLONKADE_DISPLAY='offscreen:%s' is not a screen size; expected offscreen:WIDTHxHEIGHT or "
            "offscreen:WIDTHxHEIGHTxBPP (for example offscreen:1280x720x32; sizes 1 to 16384, bits per pixel 8, "
            "16 or 32, 32 unless given)\n",
            platform::Printable(args).c_str());
    return false;
}

// Backend table ----------------------------------------------------------

bool Open(const char* args) {
    auto s = std::make_unique<State>();
    if (!ParseScreenSize(args, s.get())) return false;
    s->screen.assign((size_t)s->width * s->height, kDesktopColour);
    s->pointerX = s->width / 2;
    s->pointerY = s->height / 2;
    if (const char* c = getenv("PLONKADE_CAPTURE")) s->capture = c;
    if (const char* e = getenv("PLONKADE_CAPTURE_EVERY"); e && *e) {
        long n = 0;
        if (platform::ReadWholeNumber(e, 1, INT_MAX, &n)) s->captureEvery = n;
        else fprintf(stderr, "plonkade: PLONKADE_CAPTURE_EVERY must be a positive number of frames, not '%s'; ignored\n",
                     platform::Printable(e).c_str());
        if (s->captureEvery && s->capture.empty())
            fprintf(stderr, "plonkade: PLONKADE_CAPTURE_EVERY needs PLONKADE_CAPTURE=FILE.png to name the files\n");
    }
    g_state = std::move(s);
    return true;
}

void Flush() {
    if (!g_state || g_state->capture.empty() || g_state->captureFailed) return;
    Materialise();
    const std::vector<uint32_t>& shown = g_state->lastShown.empty() ? g_state->screen : g_state->lastShown;
    Capture(g_state->capture, shown.data(), false);
}

void Close() {
    Flush();
    g_state.reset();
}

display::DesktopMode DesktopMode() { return display::DesktopMode{g_state->width, g_state->height, g_state->bpp}; }

int RefreshHz() { return 0; }

WindowId CreateWindow(const display::WindowDesc& d) {
    State& s = *g_state;
    if (d.parent && !Find(d.parent)) return 0;
    if (d.width < 0 || d.height < 0 || d.width > 32767 || d.height > 32767) return 0;
    Settle();
    auto w = display::NewTreeWindow(s.nextId++, d);
    WindowId id = w->id;
    if (d.parent) Find(d.parent)->children.push_back(id);
    else {
        s.topLevels.push_back(id);
        Restack();
    }
    s.tree.windows[id] = std::move(w);
    return id;
}

void Unlink(Win* w) {
    State& s = *g_state;
    if (w->parent) {
        s.tree.Unlink(w);
    } else {
        s.topLevels.erase(std::remove(s.topLevels.begin(), s.topLevels.end(), w->id), s.topLevels.end());
    }
}

void DestroyTree(WindowId id, bool report) {
    Win* w = Find(id);
    if (!w) return;
    std::vector<WindowId> children = w->children;
    for (WindowId c : children) DestroyTree(c, report);
    if (report && !w->foreign) {
        Event e;
        e.type = EventType::Destroyed;
        e.window = id;
        g_state->events.push_back(e);
    }
    if (g_state->focus == id) g_state->focus = 0;
    g_state->tree.windows.erase(id);
}

void DestroyWindow(WindowId id) {
    Win* w = Find(id);
    if (!w) return;
    Settle(id);
    bool wasViewable = Viewable(w);
    int x = 0, y = 0;
    Origin(w, &x, &y);
    int width = w->width, height = w->height;
    if (wasViewable && !w->parent && !g_state->capture.empty()) g_state->lastShown = g_state->screen;
    Unlink(w);
    DestroyTree(id, false);
    if (wasViewable) Composite(Rect{x, y, x + width, y + height});
}

void MapWindow(WindowId id, bool visible) {
    Win* w = Find(id);
    if (!w || w->mapped == visible) return;
    Settle();
    if (!visible && !w->parent && Viewable(w) && !g_state->capture.empty()) g_state->lastShown = g_state->screen;
    w->mapped = visible;
    if (visible && !w->parent) Raise(id);
    int x, y;
    if (Origin(w, &x, &y)) Composite(Rect{x, y, x + w->width, y + w->height});
}

void MoveWindow(WindowId id, int x, int y, int width, int height) {
    Win* w = Find(id);
    if (!w || width < 0 || height < 0 || width > 32767 || height > 32767) return;
    Settle();
    w->x = x;
    w->y = y;
    if (width != w->width || height != w->height) {
        w->width = width;
        w->height = height;
        ResetPixels(w);
    }
    CompositeAll();
}

bool WindowExists(WindowId id) { return Find(id) != nullptr; }

void SetTitle(WindowId, const char*) {}
void SetClassProperty(WindowId, const char*) {}

void SetBackground(WindowId id, bool has, uint32_t xrgb) {
    Win* w = Find(id);
    if (!w) return;
    w->hasBackground = has;
    w->background = xrgb;
    if (!w->opaque && has) {
        Settle();
        ResetPixels(w);
        if (Viewable(w)) CompositeWindow(w);
    }
}

bool ClientSize(WindowId id, int* width, int* height) {
    Win* w = Find(id);
    if (!w) return false;
    *width = w->width;
    *height = w->height;
    return true;
}

bool ScreenOrigin(WindowId id, int* x, int* y) {
    Win* w = Find(id);
    return w && Origin(w, x, y);
}

void NoteFrame() {
    State& s = *g_state;
    ++s.presents;
    if (s.captureEvery > 0 && !s.capture.empty() && !s.captureFailed && s.presents % s.captureEvery == 0) {
        Materialise();
        Capture(CaptureFrameName(++s.captureIndex), s.screen.data(), true);
    }
}

// Writes the rows of r (w's client coordinates) through
// put(dst, row, x0, n, stream): straight into the screen when w is
// unobscured (w becomes the stale window), else into w's buffer, then
// recomposites what that touched. Only the screen is written streaming:
// a window's buffer is read back by the composite at once.
template <typename Put>
void Paint(Win* w, Rect r, Put put) {
    State& s = *g_state;
    const bool whole = r.x0 == 0 && r.y0 == 0 && r.x1 == w->width && r.y1 == w->height;
    if ((w->opaque || whole) && Unobscured(w)) {
        if (s.stale != w->id) Settle();
        else if (whole) s.scanOut = nullptr;  // every pixel it showed is about to be replaced
        else EndScanOut();
        w->opaque = true;
        const bool stream = (size_t)(r.x1 - r.x0) * (r.y1 - r.y0) * 4 >= display::kStreamBytes;
        for (int row = r.y0; row < r.y1; ++row)
            put(&s.screen[(size_t)(w->y + row) * s.width + (w->x + r.x0)], row, r.x0, r.x1 - r.x0, stream);
        if (stream) display::EndStreaming();
        s.stale = w->id;
        return;
    }
    Settle();
    Rect changed = r;
    if (!w->opaque) {
        // The whole window turns from see-through to its background (or
        // black), not just the part painted now.
        ResetPixels(w);
        w->opaque = true;
        changed = Rect{0, 0, w->width, w->height};
    }
    for (int row = r.y0; row < r.y1; ++row)
        put(&w->pixels[(size_t)row * w->width + r.x0], row, r.x0, r.x1 - r.x0, false);
    int ox, oy;
    if (Viewable(w) && Origin(w, &ox, &oy))
        Composite(Rect{ox + changed.x0, oy + changed.y0, ox + changed.x1, oy + changed.y1});
}

// A frame of width x height at (x, y) in w's client area, clipped to it;
// put(dst, row, x0, n, stream) takes frame coordinates.
template <typename Put>
void PresentFrame(WindowId id, int x, int y, int width, int height, Put put) {
    Win* w = Find(id);
    if (!w) return;
    Rect r = Intersect(Rect{x, y, x + width, y + height}, Rect{0, 0, w->width, w->height});
    if (r.Empty()) return;
    if (!g_state->lastShown.empty()) g_state->lastShown.clear();
    Paint(w, r, [&](uint32_t* dst, int row, int x0, int n, bool stream) { put(dst, row - y, x0 - x, n, stream); });
    NoteFrame();
}

template <typename Pixel>
void PresentPixels(WindowId id, int x, int y, int width, int height, const Pixel* pixels, int pitchBytes) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(pixels);
    PresentFrame(id, x, y, width, height, [&](uint32_t* dst, int row, int x0, int n, bool stream) {
        const Pixel* src = reinterpret_cast<const Pixel*>(base + (ptrdiff_t)row * pitchBytes) + x0;
        if constexpr (sizeof(Pixel) == 4) display::CopyRow(src, dst, n, stream);
        else display::Widen565Row(src, dst, n, stream);
    });
}

void Present(WindowId id, int x, int y, int width, int height, const uint32_t* pixels, int pitchBytes) {
    PresentPixels(id, x, y, width, height, pixels, pitchBytes);
}

void Present565(WindowId id, int x, int y, int width, int height, const uint16_t* pixels, int pitchBytes) {
    PresentPixels(id, x, y, width, height, pixels, pitchBytes);
}

void PresentRows(WindowId id, int x, int y, int width, int height, const display::RowSource& rows) {
    PresentFrame(id, x, y, width, height, [&](uint32_t* dst, int row, int x0, int n, bool stream) {
        rows.write(rows.ctx, row, x0, n, dst, stream);
    });
}

// The fast case of Paint for a frame covering the whole window, without
// the copy: the window shows pixels in place until its next change.
bool ScanOut(WindowId id, const void* pixels, int pitchBytes, int width, int height, int bitsPerPixel) {
    State& s = *g_state;
    Win* w = Find(id);
    if (!w || !pixels || width != w->width || height != w->height || (bitsPerPixel != 16 && bitsPerPixel != 32) ||
        pitchBytes < width * (bitsPerPixel / 8) || !Unobscured(w))
        return false;
    if (s.stale != w->id) Settle();
    w->opaque = true;
    s.stale = w->id;
    s.scanOut = pixels;
    s.scanOutPitch = pitchBytes;
    s.scanOutBpp = bitsPerPixel;
    if (!s.lastShown.empty()) s.lastShown.clear();
    NoteFrame();
    return true;
}

void ReleaseScanOut(const void* pixels) {
    if (g_state && pixels && g_state->scanOut == pixels) EndScanOut();
}

void FillRect(WindowId id, int x, int y, int width, int height, uint32_t xrgb) {
    Win* w = Find(id);
    if (!w) return;
    Rect r = Intersect(Rect{x, y, x + width, y + height}, Rect{0, 0, w->width, w->height});
    if (r.Empty()) return;
    Paint(w, r, [xrgb](uint32_t* dst, int, int, int n, bool) { std::fill(dst, dst + n, xrgb); });
}

bool PollEvent(Event* e) {
    State& s = *g_state;
    if (s.events.empty()) return false;
    *e = s.events.front();
    s.events.pop_front();
    return true;
}

// Nothing outside this thread can make an event here, so waiting is only
// sleeping (watching wakeFd); the caller wakes up for its timers.
void WaitEvents(int timeoutMs, int wakeFd) {
    if (!g_state->events.empty()) return;
    if (timeoutMs < 0 || timeoutMs > 100) timeoutMs = 100;
    pollfd p{wakeFd, POLLIN, 0};
    poll(&p, wakeFd >= 0 ? 1 : 0, timeoutMs);
}

void SetCursorVisible(WindowId, bool) {}

bool QueryPointer(int* x, int* y) {
    *x = g_state->pointerX;
    *y = g_state->pointerY;
    return true;
}

void WarpPointer(int x, int y) {
    State& s = *g_state;
    x = std::clamp(x, 0, s.width - 1);
    y = std::clamp(y, 0, s.height - 1);
    if (x == s.pointerX && y == s.pointerY) return;
    s.pointerX = x;
    s.pointerY = y;
    Event e;
    e.type = EventType::MouseMove;
    e.x = x;
    e.y = y;
    s.events.push_back(e);
}

WindowId WindowAt(int x, int y) {
    State& s = *g_state;
    for (auto it = s.topLevels.rbegin(); it != s.topLevels.rend(); ++it)
        if (const Win* w = Find(*it))
            if (WindowId hit = s.tree.Deepest(w, 0, 0, x, y)) return hit;
    return 0;
}

bool GrabInput(WindowId) { return true; }
void UngrabInput() {}

void RaiseAndFocus(WindowId id) {
    Win* w = Find(id);
    if (!w) return;
    while (w->parent && Find(w->parent)) w = Find(w->parent);
    Settle();
    Raise(w->id);
    g_state->focus = w->id;
    CompositeWindow(w);
}

void SetFocus(WindowId id) {
    if (Find(id)) g_state->focus = id;
}

WindowId FocusedTopLevel() { return g_state->focus; }

const display::Backend kBackend = {
    "offscreen",
    Open,
    Close,
    DesktopMode,
    RefreshHz,
    nullptr,  // waitForRefresh: the generic clock, paced only by PLONKADE_REFRESH
    CreateWindow,
    DestroyWindow,
    MapWindow,
    MoveWindow,
    WindowExists,
    SetTitle,
    SetClassProperty,
    nullptr,  // setIcon
    SetBackground,
    ClientSize,
    ScreenOrigin,
    Present,
    Present565,
    FillRect,
    PollEvent,
    WaitEvents,
    SetCursorVisible,
    QueryPointer,
    WindowAt,
    WarpPointer,
    GrabInput,
    UngrabInput,
    RaiseAndFocus,
    SetFocus,
    FocusedTopLevel,
    nullptr,  // findTopLevel: no other programs
    nullptr,  // postForeign
    nullptr,  // beep
    nullptr,  // hasInputMethod
    nullptr,  // setInputMethodEnabled
    nullptr,  // setGrabLock
    Flush,
    ScanOut,
    ReleaseScanOut,
    nullptr,  // glNativeDisplay: EGL runs surfaceless and frames are read back
    nullptr,  // glWindowVisual
    PresentRows,
    nullptr,  // glGuard
    nullptr,  // presentFit: the frame is stretched before it is presented
    nullptr,  // glPlatform: X11
    nullptr,  // glNativeWindow: the window id itself
};

}  // namespace

bool IsActive() { return display::Active() == &kBackend && g_state != nullptr; }

bool ReadScreen(int* width, int* height, std::vector<uint32_t>* xrgb) {
    if (!IsActive()) return false;
    *width = g_state->width;
    *height = g_state->height;
    Materialise();
    *xrgb = g_state->screen;
    return true;
}

void SetPointer(int x, int y) {
    if (!IsActive()) return;
    g_state->pointerX = std::clamp(x, 0, g_state->width - 1);
    g_state->pointerY = std::clamp(y, 0, g_state->height - 1);
}

void ClearFocus() {
    if (IsActive()) g_state->focus = 0;
}

WindowId CreateForeignWindow(int x, int y, int width, int height, uint32_t xrgb) {
    if (!IsActive()) return 0;
    display::WindowDesc d;
    d.x = x;
    d.y = y;
    d.width = width;
    d.height = height;
    d.hasBackground = true;
    d.background = xrgb;
    WindowId id = CreateWindow(d);
    if (!id) return 0;
    Find(id)->foreign = true;
    MapWindow(id, true);
    return id;
}

void DestroyForeignWindow(WindowId id) {
    if (!IsActive()) return;
    Win* w = Find(id);
    if (!w || !w->foreign) return;
    Settle(id);
    Unlink(w);
    DestroyTree(id, true);
    CompositeAll();
}

}  // namespace offscreen

namespace display {
const Backend* OffscreenBackend() { return &offscreen::kBackend; }
}  // namespace display
