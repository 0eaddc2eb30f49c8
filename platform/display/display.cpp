// Backend bootstrap and the presentation entry points.
//
// PLONKADE_DISPLAY picks the backend once per open: "wayland" (the default
// when WAYLAND_DISPLAY is set), "x11" (the default when only DISPLAY is;
// under a Wayland session that is Xwayland), "offscreen" or
// "offscreen:WxHxBPP". With none of them there is no display: a saver that nobody can see would only burn a core. A backend
// that fails to open has already said why on standard error, once; every
// later call sees no backend and fails quietly, so a missing X server never
// crashes a caller.
//
// Pacing: WaitForRefresh sleeps to the next boundary of a fixed grid of
// refresh periods, like a compositor's vblank, so frames never pile up and
// a late frame just takes the next slot. PLONKADE_REFRESH=N overrides the
// backend's rate (0 = unpaced).
#include "display/backend.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "kernel/platform_internal.h"
#include "kernel/root.h"

namespace display {

namespace {

State& S() { return platform::root().display; }

uint64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

void SleepUntilNs(uint64_t when) {
    timespec ts;
    ts.tv_sec = (time_t)(when / 1000000000ull);
    ts.tv_nsec = (long)(when % 1000000000ull);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void Open(State& s) {
    s.tried = true;
    const char* env = getenv("PLONKADE_DISPLAY");
    const char* x = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    const bool hasWayland = wayland && *wayland && WaylandBackend();
    if ((!env || !*env) && (!x || !*x) && !hasWayland) {
        fprintf(stderr, "plonkade: there is no X display (DISPLAY is not set) and no Wayland compositor "
                        "(WAYLAND_DISPLAY is not set); to run headless, set PLONKADE_DISPLAY=offscreen\n");
        return;
    }
    std::string choice = env && *env ? env : hasWayland ? "wayland" : "x11";
    std::string name = choice, args;
    size_t colon = choice.find(':');
    if (colon != std::string::npos) {
        name = choice.substr(0, colon);
        args = choice.substr(colon + 1);
    }
    const Backend* backend = nullptr;
    if (name == "offscreen") backend = OffscreenBackend();
    else if (name == "x11") backend = X11Backend();
    else if (name == "wayland") backend = WaylandBackend();
    if (!backend && (name == "x11" || name == "wayland")) {
        fprintf(stderr, "plonkade: this build has no %s display backend\n", name.c_str());
        return;
    }
    if (!backend) {
        fprintf(stderr, "plonkade: PLONKADE_DISPLAY names no display backend: '%s' (use wayland, x11 or offscreen[:WxH[xBPP]])\n",
                platform::Printable(choice).c_str());
        return;
    }
    if (backend == X11Backend() && colon != std::string::npos) {
        fprintf(stderr, "plonkade: PLONKADE_DISPLAY='%s': x11 takes nothing after it (the X display is DISPLAY's)\n",
                platform::Printable(choice).c_str());
        return;
    }
    // No colon: the backend's defaults; a colon and nothing after it is a
    // size left out, which the backend refuses.
    if (!backend->open(colon == std::string::npos ? nullptr : args.c_str())) return;  // the backend said why
    s.active = backend;
    platform::InstallExitHandler();

    const char* refresh = getenv("PLONKADE_REFRESH");
    if (refresh && *refresh) {
        long hz = 0;
        if (platform::ReadWholeNumber(refresh, 0, 1000, &hz)) s.refreshOverride = (int)hz;
        else fprintf(stderr, "plonkade: PLONKADE_REFRESH must be a rate in Hz from 0 to 1000, not '%s'; ignored\n",
                     platform::Printable(refresh).c_str());
    }
}

}  // namespace

const Backend* Active() {
    State& s = S();
    if (!s.tried) Open(s);
    return s.active;
}

void Shutdown() {
    State& s = S();
    if (s.active) s.active->close();
    s.active = nullptr;
    s.tried = false;
    s.injected.clear();
    s.nextRefreshNs = 0;
    s.refreshOverride = -1;
}

void InjectEvent(const Event& event) { S().injected.push_back(event); }

bool NextEvent(Event* event) {
    State& s = S();
    if (!s.injected.empty()) {
        *event = s.injected.front();
        s.injected.pop_front();
        return true;
    }
    const Backend* b = Active();
    return b && b->pollEvent(event);
}

bool Ensure() { return Active() != nullptr; }

const char* BackendName() {
    const Backend* b = Active();
    return b ? b->name : "";
}

DesktopMode GetDesktopMode() {
    const Backend* b = Active();
    if (!b) return DesktopMode{0, 0, 0};
    return b->desktopMode();
}

int RefreshHz() {
    const Backend* b = Active();
    if (!b) return 0;
    if (S().refreshOverride >= 0) return S().refreshOverride;
    return b->refreshHz();
}

void PresentToWindow(uint64_t window, int x, int y, int width, int height, const uint32_t* pixels,
                     int pitchBytes) {
    const Backend* b = Active();
    if (!b || !pixels || width <= 0 || height <= 0) return;
    b->present(window, x, y, width, height, pixels, pitchBytes);
}

void PresentToWindow565(uint64_t window, int x, int y, int width, int height, const uint16_t* pixels,
                        int pitchBytes) {
    const Backend* b = Active();
    if (!b || !pixels || width <= 0 || height <= 0) return;
    b->present565(window, x, y, width, height, pixels, pitchBytes);
}

void PresentRowsToWindow(uint64_t window, int x, int y, int width, int height, const RowSource& rows) {
    const Backend* b = Active();
    if (!b || !rows.write || width <= 0 || height <= 0) return;
    b->presentRows(window, x, y, width, height, rows);
}

bool ScanOutToWindow(uint64_t window, int width, int height, const void* pixels, int pitchBytes,
                     int bitsPerPixel) {
    const Backend* b = Active();
    if (!b || !pixels || width <= 0 || height <= 0) return false;
    if (b->scanOut && b->scanOut(window, pixels, pitchBytes, width, height, bitsPerPixel)) return true;
    if (bitsPerPixel == 32) b->present(window, 0, 0, width, height, static_cast<const uint32_t*>(pixels), pitchBytes);
    else if (bitsPerPixel == 16)
        b->present565(window, 0, 0, width, height, static_cast<const uint16_t*>(pixels), pitchBytes);
    return false;
}

bool PresentFitToWindow(uint64_t window, int width, int height, const void* pixels, int pitchBytes,
                        int bitsPerPixel) {
    const Backend* b = Active();
    if (!b || !b->presentFit || !pixels || width <= 0 || height <= 0) return false;
    return b->presentFit(window, width, height, pixels, pitchBytes, bitsPerPixel);
}

// Never opens a backend: a borrow can only be held by the open one.
void ReleaseScanOut(const void* pixels) {
    const Backend* b = S().active;
    if (b && b->releaseScanOut && pixels) b->releaseScanOut(pixels);
}

void WaitForRefresh() {
    const Backend* b = Active();
    if (!b) return;
    int hz = RefreshHz();
    if (hz <= 0) return;
    if (S().refreshOverride < 0 && b->waitForRefresh) {
        b->waitForRefresh();
        return;
    }
    uint64_t period = 1000000000ull / (uint64_t)hz;
    uint64_t now = NowNs();
    uint64_t& next = S().nextRefreshNs;
    if (next == 0 || next + period < now) next = now + period;  // first frame, or long idle: restart the grid
    else if (next <= now) next += period * ((now - next) / period + 1);
    SleepUntilNs(next);
    next += period;
}

bool GetClientSize(uint64_t window, int* width, int* height) {
    const Backend* b = Active();
    return b && b->clientSize(window, width, height);
}

#if !PLONKADE_WAYLAND
const Backend* WaylandBackend() { return nullptr; }
#endif

}  // namespace display
