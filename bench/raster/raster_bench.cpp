// The rasteriser alone on grids of triangles shaped like the court's: a
// floor of thin cells (two triangles each, smooth colours, sub-pixel
// corners) over a cleared target, then small ball triangles. The target is
// cleared each frame, as the device's Clear does, so the first touch of its
// memory misses the cache as it does in a frame.
//
// Cases raster/<W>x<H>x<BPP>/<cell width>x<cell height>. Counter: ns per
// triangle drawn.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "directx/software/raster.h"

namespace {

struct Case {
    int width, height, bpp;
    float cellW, cellH;
};

struct Scene {
    std::vector<uint8_t> bits;
    std::vector<directx::RasterVertex> tris;  // three per triangle
};

// A deterministic generator, so every run draws the same triangles.
uint32_t g_seed = 1;
float Random01() {
    g_seed = g_seed * 1664525u + 1013904223u;
    return static_cast<float>(g_seed >> 8) / 16777216.0f;
}

Scene Build(const Case& c) {
    Scene s;
    const int bytes = c.bpp / 8;
    s.bits.assign(static_cast<size_t>(c.width) * c.height * bytes, 0);
    const float hiR = c.bpp == 16 ? 31.0f : 255.0f, hiG = c.bpp == 16 ? 63.0f : 255.0f;
    auto vertex = [&](float x, float y) {
        const float l = 0.3f + 0.7f * Random01();
        return directx::RasterVertex{directx::Snap(x), directx::Snap(y), 0.5f, l * hiR, l * hiG, l * 0.5f * hiR};
    };
    // The floor: cells over the lower 30 % of the target.
    const float y0 = c.height * 0.6f;
    for (float y = y0; y + c.cellH < c.height; y += c.cellH)
        for (float x = 1.3f; x + c.cellW < c.width; x += c.cellW) {
            const directx::RasterVertex a = vertex(x, y), b = vertex(x + c.cellW, y + 0.37f),
                                         d = vertex(x + 0.21f, y + c.cellH), e = vertex(x + c.cellW + 0.4f, y + c.cellH);
            s.tris.insert(s.tris.end(), {a, b, d, b, e, d});
        }
    // Balls: small triangles of a few pixels.
    for (int i = 0; i < 1500; ++i) {
        const float x = 4 + Random01() * (c.width - 12), y = 4 + Random01() * (y0 - 12);
        s.tris.insert(s.tris.end(), {vertex(x, y), vertex(x + 3.5f, y + 0.6f), vertex(x + 1.2f, y + 3.1f)});
    }
    return s;
}

void RunRaster(benchmark::State& state, const Case* c) {
    Scene s = Build(*c);
    directx::RasterState st;
    st.bits = s.bits.data();
    st.pitch = c->width * c->bpp / 8;
    st.kind = c->bpp == 16 ? directx::PixelKind::RGB565 : directx::PixelKind::XRGB8888;
    st.clipX1 = c->width;
    st.clipY1 = c->height;
    st.dither = c->bpp == 16;
    st.cull = D3DCULL_NONE;
    const directx::TriangleFn draw = directx::SelectTriangleFn(st);
    for (auto _ : state) {
        state.PauseTiming();
        memset(s.bits.data(), 0x11, s.bits.size());
        state.ResumeTiming();
        for (size_t i = 0; i < s.tris.size(); i += 3) draw(st, s.tris[i], s.tris[i + 1], s.tris[i + 2]);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_tri"] = benchmark::Counter(static_cast<double>(s.tris.size() / 3) * state.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
    static const Case cases[] = {{640, 480, 16, 13, 6}, {1920, 1080, 32, 40, 20}};
    for (const Case& c : cases) {
        char name[64];
        snprintf(name, sizeof(name), "raster/%dx%dx%d/%gx%g", c.width, c.height, c.bpp, c.cellW, c.cellH);
        benchmark::RegisterBenchmark(name, RunRaster, &c)->Unit(benchmark::kMicrosecond)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
