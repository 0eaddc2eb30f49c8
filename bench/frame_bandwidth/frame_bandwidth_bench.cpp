// The memory-bandwidth ceiling for one frame: what a frame would cost if
// the device did nothing but touch the pixels it must, with no geometry,
// lighting or set-up at all. A frame is three passes over the target:
//
//   clear    memset of the whole back buffer (the scene's one clear),
//   write    the covered pixels once: a span centred in each row,
//   present  memcpy of the back buffer into a second buffer (the copy to
//            the window).
//
// Cases bandwidth/<W>x<H>x<BPP>/<part>: part "frame" with every pixel
// written, "frame_covered<N>" with N % of each row written (the llvmpipe
// bench reports the share the court's triangles cover, about 30 %), and
// "clear", "write", "present" alone. Counters: fps, the bound's frames per
// second; GBps, bytes moved per second (a copy counts its read and its
// write). The buffers are reused every frame, as a device reuses its
// surfaces, so a frame that fits in the cache runs at cache speed: that is
// the honest bound for a small mode, not a flaw of the measurement.
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

enum Part { kFrame, kClear, kWrite, kPresent };

struct Target {
    int width, height, bpp;
};

// One span per row, centred, written with memset: the fastest store path
// there is, so a rasteriser's span loop can only be slower. The value
// changes every frame so no pass repeats the last one's bytes.
void WriteSpans(uint8_t* frame, const Target& t, int percent, int value)
{
    const size_t pixelBytes = (size_t)(t.bpp / 8);
    const size_t span = (size_t)(t.width * percent / 100) * pixelBytes;
    const size_t first = ((size_t)t.width * pixelBytes - span) / 2;
    for (int y = 0; y < t.height; ++y)
        memset(frame + (size_t)y * t.width * pixelBytes + first, value, span);
}

void BM_Frame(benchmark::State& state, Target t, Part part, int percent)
{
    const size_t bytes = (size_t)t.width * t.height * (t.bpp / 8);
    // Page-aligned, rounded up as aligned_alloc requires, and touched once
    // so no page fault lands in the timing.
    const size_t rounded = (bytes + 4095) & ~(size_t)4095;
    uint8_t* back = (uint8_t*)aligned_alloc(4096, rounded);
    uint8_t* window = (uint8_t*)aligned_alloc(4096, rounded);
    if (!back || !window) {
        free(back);
        free(window);
        state.SkipWithError("out of memory");
        return;
    }
    memset(back, 1, rounded);
    memset(window, 1, rounded);

    uint32_t seed = 0;
    for (auto _ : state) {
        if (part == kFrame || part == kClear)
            memset(back, 0, bytes);
        if (part == kFrame || part == kWrite) {
            WriteSpans(back, t, percent, (int)(seed & 0x7F) + 1);
        }
        if (part == kFrame || part == kPresent)
            memcpy(window, back, bytes);
        benchmark::DoNotOptimize(back);
        benchmark::DoNotOptimize(window);
        benchmark::ClobberMemory();
        ++seed;
    }

    const double written = (double)(bytes / t.height) * (t.width * percent / 100) / t.width * t.height;
    double moved = 0;
    if (part == kFrame || part == kClear)
        moved += (double)bytes;
    if (part == kFrame || part == kWrite)
        moved += written;
    if (part == kFrame || part == kPresent)
        moved += 2.0 * (double)bytes;
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["GBps"] = benchmark::Counter(moved * (double)state.iterations() / 1e9, benchmark::Counter::kIsRate);

    free(back);
    free(window);
}

}  // namespace

int main(int argc, char** argv)
{
    const Target kTargets[] = {{640, 480, 16}, {1920, 1080, 32}};
    for (const Target& t : kTargets) {
        const std::string mode =
            "bandwidth/" + std::to_string(t.width) + "x" + std::to_string(t.height) + "x" + std::to_string(t.bpp);
        struct {
            const char* name;
            Part part;
            int percent;
        } const kCases[] = {
            {"frame", kFrame, 100}, {"frame_covered30", kFrame, 30}, {"clear", kClear, 0},
            {"write", kWrite, 100}, {"present", kPresent, 0},
        };
        for (const auto& c : kCases)
            benchmark::RegisterBenchmark((mode + "/" + c.name).c_str(), BM_Frame, t, c.part, c.percent)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
