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
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "display/backend.h"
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

void RunPresent(benchmark::State& state, const Case* c) {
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_open = Open{};
    TestResetPlatform();
    return 0;
}
