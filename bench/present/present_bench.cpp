// What one display::PresentToWindow (XRGB8888) or PresentToWindow565 costs
// for a whole frame, on its own: the share of a saver frame that is only
// getting the picture onto the screen.
//
// Cases present/<display>/<W>x<H>/<format>/<window>:
// - display: offscreen (a WxHx32 screen) always; x11 too when DISPLAY is
//   set (run under Xvfb; the window may be larger than the screen);
// - window: "full" is a topmost window covering the screen, as the saver
//   runs; "covered" has a 1x1 window above one corner, which on offscreen
//   takes the composited path (copy into the window, then the screen).
// The source frame is filled once; the counters are fps and GB/s of source
// pixels presented.
//
// Cases scaled/<display>/<W>x<H>/<how>: a 640x480x16 frame shown on a WxH
// screen through DirectDraw, as the saver does on a machine without
// hardware: "flip" is the full-screen flip (scaled with the aspect kept,
// black bars), "blt" a windowed Blt stretched to a window covering the
// screen. Beside them, write/<W>x<H> is one plain write of the screen's
// pixels (memset, row by row), the floor a scaled present is measured
// against in the same run. Counter allocs_per_frame must be 0.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <vector>

#include "alloc_count.h"
#include "display/backend.h"
#include "testing/directx_testing.h"
#include "testing/platform_testing.h"

namespace {

struct Case {
    const char* display;
    int width, height;
    bool rgb565;
    bool covered;
};

struct Open {
    const Case* c = nullptr;
    display::WindowId window = 0;
    std::vector<uint32_t> xrgb;
    std::vector<uint16_t> rgb565;
};

Open g_open;

bool OpenCase(const Case& c) {
    g_open = Open{};
    char setting[64];
    if (c.display[0] == 'o') snprintf(setting, sizeof setting, "offscreen:%dx%dx32", c.width, c.height);
    else snprintf(setting, sizeof setting, "%s", c.display);
    setenv("PLONKADE_DISPLAY", setting, 1);
    TestResetPlatform();
    const display::Backend* b = display::Active();
    if (!b) return false;
    display::WindowDesc d;
    d.width = c.width, d.height = c.height, d.topmost = true, d.overrideRedirect = true;
    g_open.window = b->createWindow(d);
    if (!g_open.window) return false;
    b->mapWindow(g_open.window, true);
    if (c.covered) {
        display::WindowDesc corner;
        corner.width = corner.height = 1, corner.topmost = true, corner.overrideRedirect = true;
        corner.hasBackground = true;
        b->mapWindow(b->createWindow(corner), true);
    }
    size_t n = (size_t)c.width * c.height;
    g_open.xrgb.resize(n);
    g_open.rgb565.resize(n);
    for (size_t i = 0; i < n; ++i) {
        g_open.xrgb[i] = (uint32_t)(i * 2654435761u) & 0x00FFFFFF;
        g_open.rgb565[i] = (uint16_t)(i * 40503u);
    }
    g_open.c = &c;
    return true;
}

void CloseScaled();

void RunPresent(benchmark::State& state, const Case* c) {
    if (g_open.c != c) CloseScaled();
    if (g_open.c != c && !OpenCase(*c)) {
        state.SkipWithError("the display did not open");
        g_open = Open{};
        return;
    }
    for (auto _ : state) {
        if (c->rgb565) display::PresentToWindow565(g_open.window, 0, 0, c->width, c->height, g_open.rgb565.data(), c->width * 2);
        else display::PresentToWindow(g_open.window, 0, 0, c->width, c->height, g_open.xrgb.data(), c->width * 4);
    }
    const double frames = (double)state.iterations();
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["src_GBps"] = benchmark::Counter(
        frames * c->width * c->height * (c->rgb565 ? 2 : 4) / 1e9, benchmark::Counter::kIsRate);
}

// Scaled presents through DirectDraw --------------------------------------

struct ScaledCase {
    const char* display;
    int width, height;  // offscreen: the screen; x11: the server's own
    bool windowed;
};

struct Scaled {
    const ScaledCase* c = nullptr;
    bool failed = false;
    HWND window = nullptr;
    IDirectDraw7* dd = nullptr;
    IDirectDrawSurface7 *primary = nullptr, *back = nullptr, *source = nullptr;
};

Scaled g_scaled;

void CloseScaled() {
    for (IDirectDrawSurface7* s : {g_scaled.source, g_scaled.back, g_scaled.primary})
        if (s) s->Release();
    if (g_scaled.dd) {
        g_scaled.dd->SetCooperativeLevel(g_scaled.window, DDSCL_NORMAL);
        g_scaled.dd->Release();
    }
    if (g_scaled.window) DestroyWindow(g_scaled.window);
    g_scaled = Scaled{};
    directx_testing::Reset();
}

DDSURFACEDESC2 Desc() {
    DDSURFACEDESC2 d;
    memset(&d, 0, sizeof d);
    d.dwSize = sizeof d;
    return d;
}

// A pattern with detail in every pixel, so no stretch gets away cheaply.
bool Paint(IDirectDrawSurface7* s) {
    DDSURFACEDESC2 d = Desc();
    if (s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return false;
    for (DWORD y = 0; y < d.dwHeight; ++y) {
        uint16_t* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(d.lpSurface) + (size_t)y * d.lPitch);
        for (DWORD x = 0; x < d.dwWidth; ++x) row[x] = (uint16_t)((x * 40503u) ^ (y * 2654435761u));
    }
    return s->Unlock(nullptr) == DD_OK;
}

bool OpenScaled(const ScaledCase& c) {
    CloseScaled();
    g_scaled.c = &c;
    char setting[64];
    if (c.display[0] == 'o') snprintf(setting, sizeof setting, "offscreen:%dx%dx32", c.width, c.height);
    else snprintf(setting, sizeof setting, "%s", c.display);
    setenv("PLONKADE_DISPLAY", setting, 1);
    TestResetPlatform();
    directx_testing::Reset();
    const display::DesktopMode screen = display::GetDesktopMode();
    if (screen.width <= 0) return false;
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "PresentBench";
    RegisterClassA(&wc);
    g_scaled.window = CreateWindowExA(WS_EX_TOPMOST, "PresentBench", "Screen Saver", WS_POPUP | WS_VISIBLE, 0, 0,
                                      screen.width, screen.height, nullptr, nullptr, nullptr, nullptr);
    if (!g_scaled.window) return false;
    if (DirectDrawCreateEx(nullptr, reinterpret_cast<LPVOID*>(&g_scaled.dd), IID_IDirectDraw7, nullptr) != DD_OK)
        return false;
    DDSURFACEDESC2 d = Desc();
    if (!c.windowed) {
        if (g_scaled.dd->SetCooperativeLevel(g_scaled.window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE) != DD_OK ||
            g_scaled.dd->SetDisplayMode(640, 480, 16, 0, 0) != DD_OK)
            return false;
        d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        d.dwBackBufferCount = 1;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
        if (g_scaled.dd->CreateSurface(&d, &g_scaled.primary, nullptr) != DD_OK) return false;
        DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, {0}};
        if (g_scaled.primary->GetAttachedSurface(&caps, &g_scaled.back) != DD_OK) return false;
        return Paint(g_scaled.primary) && Paint(g_scaled.back);
    }
    if (g_scaled.dd->SetCooperativeLevel(g_scaled.window, DDSCL_NORMAL) != DD_OK) return false;
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (g_scaled.dd->CreateSurface(&d, &g_scaled.primary, nullptr) != DD_OK) return false;
    IDirectDrawClipper* clipper = nullptr;
    if (g_scaled.dd->CreateClipper(0, &clipper, nullptr) != DD_OK) return false;
    clipper->SetHWnd(0, g_scaled.window);
    g_scaled.primary->SetClipper(clipper);
    clipper->Release();
    d = Desc();
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = 640;
    d.dwHeight = 480;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_RGB;
    d.ddpfPixelFormat.dwRGBBitCount = 16;
    d.ddpfPixelFormat.dwRBitMask = 0xF800;
    d.ddpfPixelFormat.dwGBitMask = 0x07E0;
    d.ddpfPixelFormat.dwBBitMask = 0x001F;
    if (g_scaled.dd->CreateSurface(&d, &g_scaled.source, nullptr) != DD_OK) return false;
    return Paint(g_scaled.source);
}

void RunScaled(benchmark::State& state, const ScaledCase* c) {
    g_open = Open{};
    if (g_scaled.c != c) g_scaled.failed = !OpenScaled(*c);
    if (g_scaled.failed) {
        state.SkipWithError("the display or DirectDraw did not open");
        return;
    }
    const display::DesktopMode screen = display::GetDesktopMode();
    RECT whole{0, 0, screen.width, screen.height};
    auto frame = [&] {
        if (c->windowed) g_scaled.primary->Blt(&whole, g_scaled.source, nullptr, DDBLT_WAIT, nullptr);
        else g_scaled.primary->Flip(nullptr, DDFLIP_WAIT | DDFLIP_NOVSYNC);
    };
    frame();  // the first lays the stretch out
    const bench::AllocMark before = bench::MarkAllocs();
    for (auto _ : state) frame();
    const long newCalls = bench::NewCallsSince(before);
    const long heapDelta = bench::HeapGrowthSince(before);
    const double frames = (double)state.iterations();
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["screen_GBps"] =
        benchmark::Counter(frames * screen.width * screen.height * 4 / 1e9, benchmark::Counter::kIsRate);
    state.counters["allocs_per_frame"] = static_cast<double>(newCalls) / frames;
    if (newCalls != 0 || heapDelta != 0) state.SkipWithError("a frame allocated memory");
}

void RunWrite(benchmark::State& state, int width, int height) {
    std::vector<uint32_t> screen((size_t)width * height, 1);
    for (auto _ : state) {
        for (int y = 0; y < height; ++y) memset(&screen[(size_t)y * width], 0, (size_t)width * 4);
        benchmark::ClobberMemory();
    }
    state.counters["screen_GBps"] =
        benchmark::Counter((double)state.iterations() * width * height * 4 / 1e9, benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    static std::vector<Case> cases;
    std::vector<const char*> displays{"offscreen"};
    if (getenv("DISPLAY") && *getenv("DISPLAY")) displays.push_back("x11");
    for (const char* d : displays)
        for (auto [w, h] : {std::pair{640, 480}, std::pair{1920, 1080}})
            for (bool rgb565 : {false, true})
                for (bool covered : {false, true}) cases.push_back(Case{d, w, h, rgb565, covered});
    for (const Case& c : cases) {
        char name[96];
        snprintf(name, sizeof name, "present/%s/%dx%d/%s/%s", c.display, c.width, c.height, c.rgb565 ? "565" : "xrgb",
                 c.covered ? "covered" : "full");
        benchmark::RegisterBenchmark(name, RunPresent, &c)->Unit(benchmark::kMicrosecond)->UseRealTime();
    }
    static std::vector<ScaledCase> scaled;
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}})
        for (bool windowed : {false, true}) scaled.push_back(ScaledCase{"offscreen", w, h, windowed});
    if (displays.size() > 1)
        for (bool windowed : {false, true}) scaled.push_back(ScaledCase{"x11", 0, 0, windowed});
    for (const ScaledCase& c : scaled) {
        char name[96];
        if (c.width) snprintf(name, sizeof name, "scaled/%s/%dx%d/%s", c.display, c.width, c.height, c.windowed ? "blt" : "flip");
        else snprintf(name, sizeof name, "scaled/%s/screen/%s", c.display, c.windowed ? "blt" : "flip");
        benchmark::RegisterBenchmark(name, RunScaled, &c)->Unit(benchmark::kMicrosecond)->UseRealTime();
    }
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        char name[64];
        snprintf(name, sizeof name, "write/%dx%d", w, h);
        benchmark::RegisterBenchmark(name, RunWrite, w, h)->Unit(benchmark::kMicrosecond)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseScaled();
    g_open = Open{};
    TestResetPlatform();
    return 0;
}
