// Cost of the ball court's simulation: one StepScene with 50 and with 500
// balls in a run that has settled (balls bouncing, wandering, respawning),
// and InitScene with 500 balls. A step must allocate nothing: the counters
// allocs_per_step (operator new calls) and heap_bytes_delta (bytes in use
// by malloc after the run minus before) are reported and must be 0.
#include <benchmark/benchmark.h>

#include "alloc_count.h"
#include "court_scene.h"
#include "recording_device.h"
#include "simulation.h"

namespace {

void BM_StepScene(benchmark::State& state)
{
    g_saverRandomState = 1;
    InitScene((int)state.range(0), 1);
    RecordingDevice device;
    for (int s = 0; s < 2000; ++s) {
        device.Forget();
        StepScene(&device);
    }

    const bench::AllocMark before = bench::MarkAllocs();
    for (auto _ : state) {
        device.Forget();
        StepScene(&device);
        benchmark::ClobberMemory();
    }
    const long newCalls = bench::NewCallsSince(before);
    const long heapDelta = bench::HeapGrowthSince(before);

    state.counters["allocs_per_step"] = benchmark::Counter((double)newCalls / (double)state.iterations());
    state.counters["heap_bytes_delta"] = (double)heapDelta;
    if (newCalls != 0 || heapDelta != 0)
        state.SkipWithError("StepScene allocated memory");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StepScene)->Arg(50)->Arg(500);

void BM_InitScene500(benchmark::State& state)
{
    for (auto _ : state) {
        g_saverRandomState = 1;
        InitScene(500, 1);
        benchmark::DoNotOptimize(g_scene.ballX[499]);
    }
}
BENCHMARK(BM_InitScene500);

}  // namespace

BENCHMARK_MAIN();
