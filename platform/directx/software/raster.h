// The triangle rasteriser of the software device.
//
// Setup is separate from the per-pixel loop. A triangle arrives in screen
// space (pixel centres at integer coordinates, y down) with its colours
// already in the target's units (0..255 per channel for XRGB8888, 0..31 /
// 0..63 / 0..31 for RGB565). Setup snaps the corners to 1/256 pixel, culls by
// the sign of the snapped area, clips the bounding box to the scissor and
// builds three integer edge functions with the top-left rule folded in as a
// bias (a pixel centre on a top or left edge is inside, on any other edge it
// is not). Each row's covered span follows exactly from the edge functions
// (integer stepping, no division per row), so no pixel outside the triangle
// is visited. Colours are planes in 16.16 fixed point taken at the pixel of
// the first corner; every pixel gets the planes' exact value there, clamped
// to the channel's range on its own, so rounding never carries into the next
// channel or past the target, and nothing depends on the scissor: a triangle
// drawn in pieces (scissors that partition the target) gives the pixels of
// the triangle drawn whole.
//
// Without a depth test the SIMD loops write 8 pixels at once: small
// triangles (extent up to 64 pixels, few blocks across) test 8-pixel blocks
// against 32-bit edge functions; wider ones write each row's span with
// stores only. They do the same integer arithmetic as the portable loops, so
// they give identical pixels.
//
// One span loop per target format (and depth format), chosen once per draw
// through SelectTriangleFn; none of them branches on the format per pixel.
//
// Invariants: nothing is written outside [clipX0, clipX1) x [clipY0, clipY1);
// the work per triangle is bounded by the scissor area whatever the input
// (callers hand over finite coordinates within a few pixels of the scissor).
#pragma once

#include <cstdint>

#include "directx/dx_internal.h"

namespace directx {

class TileBins;

struct RasterVertex {
    int32_t sx, sy;  // Snap(x), Snap(y): the position the rasteriser uses
    float z;
    float r, g, b;
};

struct RasterState {
    uint8_t* bits = nullptr;
    int pitch = 0;
    PixelKind kind = PixelKind::None;
    int clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
    uint8_t* zbits = nullptr;
    int zpitch = 0;
    PixelKind zkind = PixelKind::None;  // None: no depth test
    uint32_t zmax = 0;                  // largest depth value of the format
    bool zwrite = false;
    DWORD zfunc = D3DCMP_LESSEQUAL;
    bool dither = false;
    DWORD cull = D3DCULL_CCW;
    bool scalar = false;  // the portable loops even where SIMD is there
    bool cached = false;  // the target is a cache-resident tile buffer: nothing to prefetch
    TileBins* bins = nullptr;  // deferred drawing (tiles.h): where BinTriangle records
    int32_t binState = -1;     // and the state's index there
};

// Makes every draw use the portable loops (tests compare them with SIMD).
extern bool g_scalarRaster;
// Makes the SIMD draws use the SSE2 build of the loops even where the AVX2
// one could run (tests compare the two).
extern bool g_sse2Raster;

// Whether the 32-bit span rows use their AVX2 form: where the processor has
// it, unless a test turns it off to compare with SSE2.
extern bool g_spanAvx2;

// Counters of the rasteriser's work, compiled out unless kRasterStats.
constexpr bool kRasterStats = false;
struct RasterStats {
    uint64_t triangles, rows, spans, pixels;
};
extern RasterStats g_rasterStats;

using TriangleFn = void (*)(const RasterState&, const RasterVertex&, const RasterVertex&, const RasterVertex&);

TriangleFn SelectTriangleFn(const RasterState& st);

constexpr int kSubPixelBits = 8;

// Screen coordinate to 1/256 pixel, rounding to nearest. Callers pass
// finite values of moderate size only.
inline int32_t Snap(float v) {
    return static_cast<int32_t>(static_cast<int64_t>(static_cast<double>(v) * 256.0 + 0.5 + 4294967296.0) -
                                int64_t{4294967296});
}

// Twice the signed area of a snapped triangle; > 0 is clockwise on the
// screen (y down).
inline int64_t SnappedArea(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return static_cast<int64_t>(x1 - x0) * (y2 - y0) - static_cast<int64_t>(y1 - y0) * (x2 - x0);
}

// Whether CULLMODE removes a triangle of this snapped area (0 always goes).
inline bool Culled(DWORD cull, int64_t area) {
    if (area == 0) return true;
    if (cull == D3DCULL_CCW) return area < 0;
    if (cull == D3DCULL_CW) return area > 0;
    return false;
}

}  // namespace directx
