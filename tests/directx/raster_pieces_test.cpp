// The triangle loops called directly: a triangle drawn in pieces, with
// scissor rectangles that partition the target, gives the pixels of the
// triangle drawn whole, writes nothing outside each piece, and the SIMD
// loops (the AVX2 build where it runs, and the SSE2 one) and the portable
// loops agree, for every target format and triangles from a pixel
// to larger than the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "directx/software/raster.h"

namespace {

using directx::PixelKind;
using directx::RasterState;
using directx::RasterVertex;

uint32_t g_seed = 7;
float Random(float lo, float hi) {
    g_seed = g_seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(g_seed >> 8) / 16777216.0f;
}

struct Format {
    PixelKind kind;
    bool dither;
    int bytes;
};

struct Target {
    int width, height, bytes;
    std::vector<uint8_t> bits;
};

RasterState State(Target& t, PixelKind kind, bool dither, bool scalar, int x0, int y0, int x1, int y1) {
    RasterState st;
    st.bits = t.bits.data();
    st.pitch = t.width * t.bytes;
    st.kind = kind;
    st.clipX0 = x0, st.clipY0 = y0, st.clipX1 = x1, st.clipY1 = y1;
    st.dither = dither;
    st.cull = D3DCULL_NONE;
    st.scalar = scalar;
    return st;
}

void DrawInPiecesAndCompare() {
    const Format formats[] = {{PixelKind::RGB565, true, 2}, {PixelKind::RGB565, false, 2}, {PixelKind::XRGB8888, false, 4}};
    // Target width not a multiple of 8 and tiles of uneven sizes, so blocks
    // cross both the tiles' and the rows' ends.
    constexpr int kW = 77, kH = 45;
    const int cutsX[] = {0, 5, 16, 37, 64, 70, kW}, cutsY[] = {0, 9, 16, 33, kH};
    const float sizes[] = {1.5f, 7.0f, 20.0f, 70.0f, 200.0f};
    for (const auto& f : formats)
        for (float size : sizes)
            for (int n = 0; n < 12; ++n) {
                RasterVertex v[3];
                const float cx = Random(-5, kW + 5), cy = Random(-5, kH + 5);
                for (RasterVertex& p : v) {
                    const float hi = f.bytes == 4 ? 255.0f : 31.0f;
                    p = {directx::Snap(cx + Random(-size, size)), directx::Snap(cy + Random(-size, size)), 0.5f,
                         Random(0, hi), Random(0, hi), Random(0, hi)};
                }
                if (n == 0) v[2].r = 1e4f;  // beyond the 32-bit loops' bounds: the portable loop's case
                Target whole{kW, kH, f.bytes, std::vector<uint8_t>(kW * kH * f.bytes, 0xA5)};
                Target portable = whole, pieces = whole;
                RasterState st = State(whole, f.kind, f.dither, false, 0, 0, kW, kH);
                directx::SelectTriangleFn(st)(st, v[0], v[1], v[2]);
                st = State(portable, f.kind, f.dither, true, 0, 0, kW, kH);
                directx::SelectTriangleFn(st)(st, v[0], v[1], v[2]);
                EXPECT_EQ(whole.bits, portable.bits) << "size " << size << " triangle " << n;
                Target sse2 = portable;
                std::fill(sse2.bits.begin(), sse2.bits.end(), 0xA5);
                directx::g_sse2Raster = true;
                st = State(sse2, f.kind, f.dither, false, 0, 0, kW, kH);
                directx::SelectTriangleFn(st)(st, v[0], v[1], v[2]);
                directx::g_sse2Raster = false;
                EXPECT_EQ(sse2.bits, portable.bits) << "SSE2 build, size " << size << " triangle " << n;
                for (int ty = 0; ty + 1 < 5; ++ty)
                    for (int tx = 0; tx + 1 < 7; ++tx) {
                        const int x0 = cutsX[tx], x1 = cutsX[tx + 1], y0 = cutsY[ty], y1 = cutsY[ty + 1];
                        const std::vector<uint8_t> before = pieces.bits;
                        st = State(pieces, f.kind, f.dither, false, x0, y0, x1, y1);
                        directx::SelectTriangleFn(st)(st, v[0], v[1], v[2]);
                        for (int y = 0; y < kH; ++y)
                            for (int x = 0; x < kW; ++x) {
                                if (x >= x0 && x < x1 && y >= y0 && y < y1) continue;
                                const size_t at = (static_cast<size_t>(y) * kW + x) * f.bytes;
                                ASSERT_EQ(memcmp(&before[at], &pieces.bits[at], f.bytes), 0)
                                    << "wrote " << x << "," << y << " outside tile " << tx << "," << ty;
                            }
                    }
                EXPECT_EQ(whole.bits, pieces.bits) << "size " << size << " triangle " << n;
            }
}

TEST(RasterPieces, PiecesDrawTheWholeTriangleAndSimdMatchesPortable) { DrawInPiecesAndCompare(); }

// The 32-bit span rows have an AVX2 form where the processor has it; the
// SSE2 one must keep matching too.
TEST(RasterPieces, SseSpanRowsMatchPortableWhereAvx2IsThere) {
    const bool avx2 = directx::g_spanAvx2;
    directx::g_spanAvx2 = false;
    DrawInPiecesAndCompare();
    directx::g_spanAvx2 = avx2;
}

// Needles: an edge almost flat and far longer than the target is wide, on a
// tall target, so the row trackers of the whole triangle leave 32 bits while
// those of short strips do not. Every strip and the whole must agree with
// the portable loops.
TEST(RasterPieces, NeedlesFarWiderThanTheTargetDrawAsThePortableLoops) {
    constexpr int kW = 21, kH = 700, kStrip = 64;
    const struct {
        float x0, y0, x1, y1, x2, y2;
    } needles[] = {
        {-3000.0f, 0.3f, 3000.0f, 0.304f, 10.0f, 699.5f},    // flat top edge, 1/256 of a pixel of slope
        {3000.0f, 699.2f, -3000.0f, 699.1f, 4.0f, -0.4f},    // and at the bottom
        {-2500.0f, -0.2f, 2600.0f, 699.9f, -2500.0f, 0.6f},  // a long diagonal sliver across every row
        {5.0f, 0.0f, 4000.0f, 350.0f, 5.0f, 700.0f},         // flat left edge exactly on a column
    };
    const Format formats[] = {{PixelKind::RGB565, true, 2}, {PixelKind::XRGB8888, false, 4}};
    for (const auto& f : formats)
        for (const auto& n : needles) {
            const float hi = f.bytes == 4 ? 255.0f : 31.0f;
            const RasterVertex v[3] = {{directx::Snap(n.x0), directx::Snap(n.y0), 0.5f, 0.1f * hi, 0.5f * hi, hi},
                                       {directx::Snap(n.x1), directx::Snap(n.y1), 0.5f, hi, 0.2f * hi, 0.0f},
                                       {directx::Snap(n.x2), directx::Snap(n.y2), 0.5f, 0.5f * hi, hi, 0.3f * hi}};
            const Target blank{kW, kH, f.bytes, std::vector<uint8_t>(kW * kH * f.bytes, 0xA5)};
            Target whole = blank, portable = blank, strips = blank;
            RasterState st = State(whole, f.kind, f.dither, false, 0, 0, kW, kH);
            directx::SelectTriangleFn(st)(st, v[0], v[1], v[2]);
            st = State(portable, f.kind, f.dither, true, 0, 0, kW, kH);
            directx::SelectTriangleFn(st)(st, v[0], v[1], v[2]);
            for (int y = 0; y < kH; y += kStrip) {
                st = State(strips, f.kind, f.dither, false, 0, y, kW, std::min(y + kStrip, kH));
                directx::SelectTriangleFn(st)(st, v[0], v[1], v[2]);
            }
            EXPECT_NE(portable.bits, blank.bits) << "needle " << (&n - needles);
            EXPECT_EQ(whole.bits, portable.bits) << "needle " << (&n - needles);
            EXPECT_EQ(strips.bits, portable.bits) << "needle " << (&n - needles);
        }
}

// Rows of one or two 8-pixel blocks, where a block the row's span misses
// is still stored (with its own old pixels): on a target where every pixel
// differs, the SIMD loops leave exactly the pixels the portable loop leaves.
TEST(RasterPieces, NarrowTrianglesLeaveTheirEmptyBlocksAsTheyWere) {
    const Format formats[] = {{PixelKind::RGB565, true, 2}, {PixelKind::RGB565, false, 2}, {PixelKind::XRGB8888, false, 4}};
    constexpr int kW = 64, kH = 40;
    for (const auto& f : formats) {
        Target simd{kW, kH, f.bytes, std::vector<uint8_t>(kW * kH * f.bytes)};
        for (size_t i = 0; i < simd.bits.size(); ++i) simd.bits[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
        Target portable = simd, sse2 = simd;
        const float hi = f.bytes == 4 ? 255.0f : 31.0f;
        for (int n = 0; n < 400; ++n) {
            // Thin slivers and small wedges, up to 14 pixels across, at any
            // position against the blocks.
            const float x = Random(2, kW - 16), y = Random(2, kH - 16), w = Random(0.5f, 14), h = Random(0.5f, 12);
            RasterVertex v[3] = {{directx::Snap(x), directx::Snap(y), 0.5f, Random(0, hi), Random(0, hi), Random(0, hi)},
                                 {directx::Snap(x + w), directx::Snap(y + Random(0, h)), 0.5f, Random(0, hi), Random(0, hi), Random(0, hi)},
                                 {directx::Snap(x + Random(0, w)), directx::Snap(y + h), 0.5f, Random(0, hi), Random(0, hi), Random(0, hi)}};
            RasterState st = State(simd, f.kind, f.dither, false, 0, 0, kW, kH);
            directx::SelectTriangleFn(st)(st, v[0], v[1], v[2]);
            st = State(portable, f.kind, f.dither, true, 0, 0, kW, kH);
            directx::SelectTriangleFn(st)(st, v[0], v[1], v[2]);
            directx::g_sse2Raster = true;
            st = State(sse2, f.kind, f.dither, false, 0, 0, kW, kH);
            directx::SelectTriangleFn(st)(st, v[0], v[1], v[2]);
            directx::g_sse2Raster = false;
            ASSERT_EQ(simd.bits, portable.bits) << "triangle " << n << " format bytes " << f.bytes;
            ASSERT_EQ(sse2.bits, portable.bits) << "SSE2 build, triangle " << n << " format bytes " << f.bytes;
        }
    }
}

}  // namespace
