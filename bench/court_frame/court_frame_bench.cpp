// One frame of the ball court on the software device, as the saver runs it
// full screen: StepScene, RenderScene and DeviceFramework::PresentFrame (a
// flip) on an offscreen display of the mode's own size, so nothing is
// scaled and the display scans the front buffer out in place, as a real
// flip does (on x11 the present still copies into the shared image).
// Unpaced.
//
// Each case opens the platform afresh (PLONKADE_DISPLAY=offscreen:WxHx32,
// the desktop every mode is emulated on), makes a full-screen topmost popup
// like the saver's, brings the framework up with the software device and a
// depth buffer, runs InitScene (seed 1, static view) and InitDeviceObjects,
// and warms up with 300 frames so the light pool is in its steady state (lit
// slots fading, free ones near black but not zero). The case stays open
// across the calls Google Benchmark makes to settle its iteration count.
//
// Cases court/<W>x<H>x<BPP>/<balls>, and hardware/<W>x<H>x<BPP>/<balls> on
// the hardware device over GL (PLONKADE_GL=on, so here on llvmpipe), whose
// frames the offscreen display reads back as it shows them. Counters: fps;
// cpu_share_60hz (process CPU time per frame, every thread, times 60: the
// share of one core the saver takes at 60 Hz); allocs_per_frame (operator
// new calls; with malloc'd bytes in use after the timed frames minus
// before, both must be 0, else the case fails; on the hardware device the
// heap is the GL driver's too, so only the saver's operator new counts and
// driver_heap_bytes shows the rest). hardware-cpu/... is the hardware case
// with every OpenGL ES call a stub that only counts (UseNullGl): what the
// frame costs the processor when the GPU and its driver cost nothing, i.e.
// the scene and the device's own work per draw; gl_calls_per_frame counts
// what it hands the driver.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <windows.h>

#include "alloc_count.h"
#include "court_scene.h"
#include "device_framework.h"
#include "directx/software/raster.h"
#include "render.h"
#include "simulation.h"
#include "testing/directx_testing.h"
#include "testing/platform_testing.h"

namespace {

constexpr int kWarmUpFrames = 300;

struct Case {
    int width, height, bpp, balls;
    bool hardware = false;
    bool nullGl = false;  // hardware-cpu: the device's own work, every GL call a counting stub
};

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Court {
    const Case* open = nullptr;
    bool failed = false;
    HWND window = nullptr;
    DeviceFramework* framework = nullptr;
};

Court g_court;

void Frame() {
    StepScene(g_court.framework->device);
    RenderScene(g_court.framework->device);
    g_court.framework->PresentFrame();
}

void CloseCourt() {
    if (g_court.framework) {
        FreeSphereMesh();
        delete g_court.framework;
    }
    if (g_court.window) DestroyWindow(g_court.window);
    g_court = Court{};
    directx_testing::Reset();
}

bool OpenCourt(const Case& c) {
    CloseCourt();
    g_court.open = &c;
    char display[64];
    snprintf(display, sizeof(display), "offscreen:%dx%dx32", c.width, c.height);
    setenv("PLONKADE_DISPLAY", display, 1);
    setenv("PLONKADE_GL", c.hardware ? "on" : "off", 1);
    TestResetPlatform();
    directx_testing::Reset();

    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "CourtFrameBench";
    RegisterClassA(&wc);
    g_court.window = CreateWindowExA(WS_EX_TOPMOST, "CourtFrameBench", "Screen Saver", WS_POPUP | WS_VISIBLE, 0, 0,
                                     c.width, c.height, nullptr, nullptr, nullptr, nullptr);
    if (!g_court.window) return false;

    g_saverRandomState = 1;
    if (FAILED(InitScene(c.balls, 1))) return false;
    g_court.framework = new DeviceFramework;
    DDSURFACEDESC2 mode;
    memset(&mode, 0, sizeof(mode));
    mode.dwWidth = c.width;
    mode.dwHeight = c.height;
    mode.ddpfPixelFormat.dwRGBBitCount = c.bpp;
    if (c.hardware && !directx_testing::DefaultProfile().hardware) return false;
    if (FAILED(g_court.framework->Open(g_court.window, nullptr,
                                       c.hardware ? &IID_IDirect3DHALDevice : &IID_IDirect3DRGBDevice, &mode,
                                       OpenFlagFullScreen | OpenFlagDepthBuffer)))
        return false;
    InitDeviceObjects(g_court.window, g_court.framework->device);
    for (int i = 0; i < kWarmUpFrames; ++i) Frame();
    return true;
}

void RunCourt(benchmark::State& state, const Case* c) {
    if (g_court.open != c) g_court.failed = !OpenCourt(*c);
    if (g_court.failed) {
        state.SkipWithError("the device did not open");
        return;
    }
    if (c->nullGl) {
        directx_testing::UseNullGl(true);
        // What a stub's answers make grow once (a read-back's scratch row).
        for (int i = 0; i < 10; ++i) Frame();
    }
    directx::g_rasterStats = {};
    const bench::AllocMark before = bench::MarkAllocs();
    const uint64_t glCallsBefore = directx_testing::NullGlCalls();
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) Frame();
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    if (c->nullGl) directx_testing::UseNullGl(false);
    const long newCalls = bench::NewCallsSince(before);
    const long heapDelta = bench::HeapGrowthSince(before);

    const double frames = static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["cpu_share_60hz"] = 60.0 * cpu / frames;
    state.counters["allocs_per_frame"] = static_cast<double>(newCalls) / frames;
    if (c->hardware) state.counters["driver_heap_bytes"] = static_cast<double>(heapDelta);
    if (c->nullGl)
        state.counters["gl_calls_per_frame"] =
            static_cast<double>(directx_testing::NullGlCalls() - glCallsBefore) / frames;
    if (newCalls != 0 || (heapDelta != 0 && !c->hardware)) state.SkipWithError("a frame allocated memory");
    if constexpr (directx::kRasterStats) {
        state.counters["tris"] = directx::g_rasterStats.triangles / frames;
        state.counters["rows"] = directx::g_rasterStats.rows / frames;
        state.counters["px"] = directx::g_rasterStats.pixels / frames;
        state.counters["small"] = directx::g_rasterStats.spans / frames;
    }
}

}  // namespace

int main(int argc, char** argv) {
    static const Case cases[] = {{640, 480, 16, 50},         {640, 480, 16, 500},         {640, 480, 32, 50},
                                 {1920, 1080, 32, 50},       {1920, 1080, 32, 500},       {1920, 1080, 16, 500},
                                 {640, 480, 16, 50, true},   {640, 480, 16, 500, true},   {1920, 1080, 32, 50, true},
                                 {1920, 1080, 32, 500, true},
                                 {640, 480, 16, 50, true, true}, {640, 480, 16, 500, true, true},
                                 {1920, 1080, 32, 50, true, true}, {1920, 1080, 32, 500, true, true}};
    for (const Case& c : cases) {
        char name[64];
        snprintf(name, sizeof(name), "%s/%dx%dx%d/%d", c.nullGl ? "hardware-cpu" : c.hardware ? "hardware" : "court",
                 c.width, c.height, c.bpp, c.balls);
        benchmark::RegisterBenchmark(name, RunCourt, &c)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    CloseCourt();
    benchmark::Shutdown();
    return 0;
}
