// Triangle setup and the span loops; see raster.h for the rules.
//
// The ordered dither on RGB565 adds a 4 x 4 Bayer threshold, (2b + 1) / 32 of
// one output step, in screen coordinates (x & 3, y & 3), before truncating.
// Without dithering the channels are rounded to nearest.
//
// Every loop computes one function of the pixel: channel = clamp((c0 +
// (x - ax) * cdx + (y - ay) * cdy + threshold) >> 16, 0, hi), the planes
// taken at the pixel (ax, ay) of the first corner, exact in 64-bit integers.
// The SIMD loops step the same sums in 32-bit lanes; they run only where
// every pixel inside the triangle has its value well inside 32 bits (bounded
// corner colours and gradients), so the wrapped sums are the exact ones
// there. Nothing depends on where the scissor starts, so a triangle drawn in
// pieces gives the pixels of the triangle drawn whole.
//
// The SIMD loops work in blocks of 8 pixels on 8-pixel boundaries: a block
// written by one triangle and read back by its neighbour is then the same
// aligned 16 bytes, which the store buffer forwards. A fully covered block
// is stored without reading the target; a partly covered one is merged; a
// block reaching outside the scissor is written pixel by pixel, so nothing
// outside it is ever stored to.
#include "directx/software/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace directx {

RasterStats g_rasterStats;
bool g_scalarRaster = false;
bool g_sse2Raster = false;

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
static bool HaveAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
static const bool g_cpuAvx2 = HaveAvx2();
bool g_spanAvx2 = g_cpuAvx2;
#else
bool g_spanAvx2 = false;
#endif

namespace {

constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

struct DitherTable {
    int32_t row[4][8];  // threshold of (x & 3, y & 3) in 16.16, twice, so a run can start at row[y & 3] + (x & 3)
    DitherTable() {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) row[y][x] = (2 * kBayer[y][x & 3] + 1) * 2048;
    }
};
const DitherTable kDither;

template <PixelKind K>
constexpr int32_t kHiR = K == PixelKind::XRGB8888 ? 255 : 31;
template <PixelKind K>
constexpr int32_t kHiG = K == PixelKind::XRGB8888 ? 255 : 63;

template <PixelKind K>
inline uint32_t PackPixel(int64_t r, int64_t g, int64_t b) {
    r >>= 16;
    g >>= 16;
    b >>= 16;
    r = r < 0 ? 0 : (r > kHiR<K> ? kHiR<K> : r);
    g = g < 0 ? 0 : (g > kHiG<K> ? kHiG<K> : g);
    b = b < 0 ? 0 : (b > kHiR<K> ? kHiR<K> : b);
    if constexpr (K == PixelKind::XRGB8888)
        return static_cast<uint32_t>((r << 16) | (g << 8) | b);
    else
        return static_cast<uint32_t>((r << 11) | (g << 5) | b);
}

inline bool DepthPasses(DWORD func, uint32_t z, uint32_t stored) {
    switch (func) {
        case D3DCMP_NEVER: return false;
        case D3DCMP_LESS: return z < stored;
        case D3DCMP_EQUAL: return z == stored;
        case D3DCMP_LESSEQUAL: return z <= stored;
        case D3DCMP_GREATER: return z > stored;
        case D3DCMP_NOTEQUAL: return z != stored;
        case D3DCMP_GREATEREQUAL: return z >= stored;
        default: return true;
    }
}

// v / 256 rounded up and down, exact over the whole int32 range.
inline int32_t CeilDiv256(int32_t v) { return (v >> 8) + ((v & 255) != 0); }
inline int32_t FloorDiv256(int32_t v) { return v >> 8; }

// To 16.16, rounding half away from zero; saturating, NaN to 0.
inline int32_t ToFixed(double v) {
    v *= 65536.0;
    if (!(v > -2147483647.0)) return v == v ? -2147483647 : 0;
    if (v > 2147483647.0) return 2147483647;
    return static_cast<int32_t>(v + std::copysign(0.5, v));
}
inline int64_t ToFixed64(double v) {
    v *= 65536.0;
    constexpr double lim = 4611686018427387904.0;  // 2^62
    if (!(v > -lim)) return v == v ? -static_cast<int64_t>(lim) : 0;
    if (v > lim) return static_cast<int64_t>(lim);
    return static_cast<int64_t>(v + std::copysign(0.5, v));
}

// Bounds under which the 32-bit sums are exact inside the triangle: corner
// colours and gradients (channel steps, per pixel) small enough that the
// value at any covered pixel, within a fraction of a step of the corners'
// range, stays far inside 32 bits.
constexpr double kMaxColour = 4096.0;
constexpr double kMaxGradient = 16384.0;
// Triangles up to this extent have 32-bit edge functions.
constexpr int kSmallExtent = 64 << kSubPixelBits;

struct Tri {
    const RasterVertex* v[3];
    int32_t X[3], Y[3];       // snapped corners, clockwise
    int64_t area;             // twice the area, in 1/256 pixel squared, > 0
    int xmin, xmax, ymin, ymax;  // bounding box within the scissor, inclusive
    int ax, ay;               // the pixel the planes start from
    int64_t c0[3];            // r, g, b at (ax, ay) in 16.16, rounding bias included
    int32_t cdx[4], cdy[4];   // per column, per row (lane 3 unused)
    bool fits32;              // the 32-bit sums are exact inside the triangle
    bool small;               // extent within kSmallExtent
};

// False when nothing is drawn (culled, degenerate or outside the scissor).
template <PixelKind K, bool Dither>
__attribute__((always_inline)) inline bool SetUp(const RasterState& st, const RasterVertex& va, const RasterVertex& vb, const RasterVertex& vc, Tri& t) {
    t.v[0] = &va;
    t.v[1] = &vb;
    t.v[2] = &vc;
    int32_t* X = t.X;
    int32_t* Y = t.Y;
    X[0] = va.sx, X[1] = vb.sx, X[2] = vc.sx;
    Y[0] = va.sy, Y[1] = vb.sy, Y[2] = vc.sy;
    int64_t area = SnappedArea(X[0], Y[0], X[1], Y[1], X[2], Y[2]);
    if (Culled(st.cull, area)) return false;
    if (area < 0) {
        std::swap(t.v[1], t.v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        area = -area;
    }
    t.area = area;
    const int32_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
    const int32_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    const int32_t xmin = std::max(CeilDiv256(minX), st.clipX0);
    const int32_t xmax = std::min(FloorDiv256(maxX), st.clipX1 - 1);
    const int32_t ymin = std::max(CeilDiv256(minY), st.clipY0);
    const int32_t ymax = std::min(FloorDiv256(maxY), st.clipY1 - 1);
    if (xmin > xmax || ymin > ymax) return false;
    t.xmin = xmin;
    t.xmax = xmax;
    t.ymin = ymin;
    t.ymax = ymax;
    // The extents in unsigned arithmetic, exact as max >= min.
    t.small = static_cast<uint32_t>(maxX) - static_cast<uint32_t>(minX) <= uint32_t{kSmallExtent} &&
              static_cast<uint32_t>(maxY) - static_cast<uint32_t>(minY) <= uint32_t{kSmallExtent};
#if defined(__SSE2__)
    // A 32-bit target's rows are seldom in the cache (a clear went over
    // them); asking for the first rows' ends now overlaps their loading
    // with the set-up below. (On the smaller 16-bit targets, and in a
    // tile buffer, it does not pay.)
    if (K == PixelKind::XRGB8888 && !st.cached) {
        constexpr int bytes = 4;
        const char* r = reinterpret_cast<const char*>(st.bits) + static_cast<size_t>(t.ymin) * st.pitch + t.xmin * bytes;
        const size_t w = static_cast<size_t>(t.xmax - t.xmin) * bytes;
        for (int y = t.ymin, ye = std::min(t.ymax, t.ymin + 15); y <= ye; ++y, r += st.pitch) {
            _mm_prefetch(r, _MM_HINT_T0);
            _mm_prefetch(r + w, _MM_HINT_T0);
        }
    }
#endif

    // Colour planes from the snapped corners.
    t.ax = X[0] >> kSubPixelBits;
    t.ay = Y[0] >> kSubPixelBits;
    const double inv = 65536.0 / static_cast<double>(area);  // area is in 1/256-pixel units squared
    const int32_t bias = (K == PixelKind::XRGB8888 || !Dither) ? 0x8000 : 0;
#if defined(__SSE2__)
    // The same double operations in the same order as the portable code
    // below, two channels a vector: r and g, then b (and a zero).
    const __m128i xy01 = _mm_unpacklo_epi32(_mm_cvtsi32_si128(X[0]), _mm_cvtsi32_si128(Y[0]));  // X0 Y0
    const __m128i xy0 = _mm_unpacklo_epi64(xy01, xy01);
    const __m128i xy12 = _mm_setr_epi32(X[1], Y[1], X[2], Y[2]);
    const __m128i dxy = _mm_sub_epi32(xy12, xy0);
    const __m128d inv256 = _mm_set1_pd(1.0 / 256.0);  // multiplying by it is dividing, exactly
    const __m128d d1 = _mm_mul_pd(_mm_cvtepi32_pd(dxy), inv256), d2 = _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(dxy, 8)), inv256);
    // a * 256 - v for a = v >> 8 is -(v & 255).
    const __m128d o = _mm_mul_pd(_mm_cvtepi32_pd(_mm_sub_epi32(_mm_setzero_si128(), _mm_and_si128(xy0, _mm_set1_epi32(255)))), inv256);
    const __m128d vd1x = _mm_unpacklo_pd(d1, d1), vd1y = _mm_unpackhi_pd(d1, d1);
    const __m128d vd2x = _mm_unpacklo_pd(d2, d2), vd2y = _mm_unpackhi_pd(d2, d2);
    const __m128d vox = _mm_unpacklo_pd(o, o), voy = _mm_unpackhi_pd(o, o);
    const __m128d vinv = _mm_set1_pd(inv);
    auto rg = [](const RasterVertex* v) { return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v->r)))); };
    auto b = [](const RasterVertex* v) { return _mm_cvtps_pd(_mm_load_ss(&v->b)); };
    const __m128d c0[2] = {rg(t.v[0]), b(t.v[0])}, c1[2] = {rg(t.v[1]), b(t.v[1])}, c2[2] = {rg(t.v[2]), b(t.v[2])};
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    const __m128d signMask = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<int64_t>(0x8000000000000000ull)));
    const __m128d maxGradient = _mm_set1_pd(kMaxGradient);
    // Corner colours (z, r, g, b of each corner; z is not bounded).
    const __m128 absMaskF = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)), maxColourF = _mm_set1_ps(static_cast<float>(kMaxColour));
    auto colourOut = [&](const RasterVertex* v) { return _mm_cmpnle_ps(_mm_and_ps(_mm_loadu_ps(&v->z), absMaskF), maxColourF); };
    const int colourFails = _mm_movemask_ps(_mm_or_ps(_mm_or_ps(colourOut(t.v[0]), colourOut(t.v[1])), colourOut(t.v[2]))) & 0xE;
    __m128d at[2], gx[2], gy[2];
    __m128d out = _mm_setzero_pd();  // lanes where a bound fails (or a value is NaN)
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        const __m128d a = c0[h], e1 = _mm_sub_pd(c1[h], a), e2 = _mm_sub_pd(c2[h], a);
        gx[h] = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(e1, vd2y), _mm_mul_pd(e2, vd1y)), vinv);
        gy[h] = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(e2, vd1x), _mm_mul_pd(e1, vd2x)), vinv);
        at[h] = _mm_add_pd(_mm_add_pd(a, _mm_mul_pd(gx[h], vox)), _mm_mul_pd(gy[h], voy));
        out = _mm_or_pd(out, _mm_cmpnle_pd(_mm_and_pd(gx[h], absMask), maxGradient));
        out = _mm_or_pd(out, _mm_cmpnle_pd(_mm_and_pd(gy[h], absMask), maxGradient));
    }
    const bool fits = (_mm_movemask_pd(out) | colourFails) == 0;
    if (fits) {
        // Within the bounds every value converts without saturating, the
        // gradients even within 32 bits (the starts may not).
        const __m128d scale = _mm_set1_pd(65536.0), half = _mm_set1_pd(0.5);
        auto round = [&](__m128d v) {
            v = _mm_mul_pd(v, scale);
            return _mm_add_pd(v, _mm_or_pd(_mm_and_pd(v, signMask), half));
        };
        const __m128d a0 = round(at[0]), a1 = round(at[1]);
        t.c0[0] = _mm_cvttsd_si64(a0) + bias;
        t.c0[1] = _mm_cvttsd_si64(_mm_unpackhi_pd(a0, a0)) + bias;
        t.c0[2] = _mm_cvttsd_si64(a1) + bias;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t.cdx), _mm_unpacklo_epi64(_mm_cvttpd_epi32(round(gx[0])), _mm_cvttpd_epi32(round(gx[1]))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t.cdy), _mm_unpacklo_epi64(_mm_cvttpd_epi32(round(gy[0])), _mm_cvttpd_epi32(round(gy[1]))));
    } else {
        alignas(16) double vat[4], vgx[4], vgy[4];
        for (int h = 0; h < 2; ++h) {
            _mm_store_pd(vat + 2 * h, at[h]);
            _mm_store_pd(vgx + 2 * h, gx[h]);
            _mm_store_pd(vgy + 2 * h, gy[h]);
        }
        for (int c = 0; c < 3; ++c) {
            t.c0[c] = ToFixed64(vat[c]) + bias;
            t.cdx[c] = ToFixed(vgx[c]);
            t.cdy[c] = ToFixed(vgy[c]);
        }
        t.cdx[3] = t.cdy[3] = 0;
    }
#else
    const double d1x = (X[1] - X[0]) / 256.0, d1y = (Y[1] - Y[0]) / 256.0;
    const double d2x = (X[2] - X[0]) / 256.0, d2y = (Y[2] - Y[0]) / 256.0;
    const double ox = (t.ax * 256 - X[0]) / 256.0, oy = (t.ay * 256 - Y[0]) / 256.0;
    const float col[3][3] = {{t.v[0]->r, t.v[1]->r, t.v[2]->r}, {t.v[0]->g, t.v[1]->g, t.v[2]->g}, {t.v[0]->b, t.v[1]->b, t.v[2]->b}};
    double at[3], gx[3], gy[3];
    bool fits = true;
    for (int c = 0; c < 3; ++c) {
        const double a = col[c][0], e1 = col[c][1] - a, e2 = col[c][2] - a;
        gx[c] = (e1 * d2y - e2 * d1y) * inv;
        gy[c] = (e2 * d1x - e1 * d2x) * inv;
        at[c] = a + gx[c] * ox + gy[c] * oy;
        fits &= (std::fabs(col[c][0]) <= kMaxColour) & (std::fabs(col[c][1]) <= kMaxColour) &
                (std::fabs(col[c][2]) <= kMaxColour) & (std::fabs(gx[c]) <= kMaxGradient) &
                (std::fabs(gy[c]) <= kMaxGradient);
    }
    if (fits) {
        // Within the bounds every value converts without saturating.
        auto fixed = [](double v) { return static_cast<int64_t>(v * 65536.0 + std::copysign(0.5, v * 65536.0)); };
        for (int c = 0; c < 3; ++c) {
            t.c0[c] = fixed(at[c]) + bias;
            t.cdx[c] = static_cast<int32_t>(fixed(gx[c]));
            t.cdy[c] = static_cast<int32_t>(fixed(gy[c]));
        }
    } else {
        for (int c = 0; c < 3; ++c) {
            t.c0[c] = ToFixed64(at[c]) + bias;
            t.cdx[c] = ToFixed(gx[c]);
            t.cdy[c] = ToFixed(gy[c]);
        }
    }
#endif
    t.fits32 = fits;
    return true;
}

// The covered columns of each row from the edge functions, exact and
// without a division per row. An edge with A > 0 bounds a row's span on the
// left, one with A < 0 on the right: with u = |A|, the bound is m =
// floor(E / u) (first inside -m, last inside m), kept with its remainder t
// in [0, u); a row adds B to E, so m grows by floor(B / u) plus a carry. A
// triangle has one or two edges of each side (a missing one is a dummy that
// never binds) and at most one flat edge, which empties whole rows.
struct RowSpans {
    struct Edge {
        int64_t m, t;  // floor(E / u) and E - u * m on the current row
        int64_t u, q, r;  // |A|; floor(B / u) and B - u * q
    };
    Edge left[2], right[2];
    int64_t flatE = 0, flatB = 0;
    int64_t last;  // width - 1

    // floor(n / u) and the remainder, u > 0, |n / u| < 2^40: estimated in
    // double precision (floored by the offset, within one of the truth),
    // then corrected without a branch.
    static void FloorDiv(int64_t n, int64_t u, double invU, int64_t& m, int64_t& t) {
        constexpr double kOffset = 1099511627776.0;  // 2^40
        m = static_cast<int64_t>(static_cast<double>(n) * invU + kOffset) - int64_t{1099511627776};
        t = n - u * m;
        const bool under = t < 0;
        m -= under;
        t += under ? u : 0;
        const bool over = t >= u;
        m += over;
        t -= over ? u : 0;
    }

    __attribute__((always_inline)) explicit RowSpans(const Tri& t) {
        last = t.xmax - t.xmin;
        constexpr int64_t kFar = int64_t{1} << 50;
        left[0] = left[1] = right[0] = right[1] = Edge{kFar, 0, 1, 0, 0};  // binds neither side
        int nl = 0, nr = 0;
        for (int i = 0; i < 3; ++i) {
            const int j = i == 2 ? 0 : i + 1;
            const int64_t dx = t.X[j] - t.X[i], dy = t.Y[j] - t.Y[i];
            const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
            const int64_t a = -dy * 256, b = dx * 256;
            const int64_t e = dx * (int64_t{t.ymin} * 256 - t.Y[i]) - dy * (int64_t{t.xmin} * 256 - t.X[i]) - (topLeft ? 0 : 1);
            if (a == 0) {
                flatE = e;
                flatB = b;
                continue;
            }
            Edge ed;
            ed.u = a > 0 ? a : -a;
            const double inv = 1.0 / static_cast<double>(ed.u);
            FloorDiv(e, ed.u, inv, ed.m, ed.t);
            FloorDiv(b, ed.u, inv, ed.q, ed.r);
            if (a > 0)
                left[nl++ & 1] = ed;
            else
                right[nr++ & 1] = ed;
        }
    }

    static void Step(Edge& ed) {
        const int64_t t = ed.t + ed.r;
        const bool carry = t >= ed.u;
        ed.t = carry ? t - ed.u : t;
        ed.m += ed.q + carry;
    }

    // This row's covered columns [kl, kr] relative to xmin (empty when
    // kl > kr), then on to the next row.
    void Next(int64_t& kl, int64_t& kr) {
        kl = std::max<int64_t>(std::max<int64_t>(-left[0].m, -left[1].m), 0);
        kr = std::min<int64_t>(std::min<int64_t>(right[0].m, right[1].m), last);
        kr = flatE < 0 ? -1 : kr;
        flatE += flatB;
        Step(left[0]);
        Step(left[1]);
        Step(right[0]);
        Step(right[1]);
    }
};

// The portable loops, and the only ones with a depth test or with colours
// beyond the 32-bit bounds: every pixel from the 64-bit planes.
template <PixelKind K, bool Dither, PixelKind Z>
void GeneralTriangle(const RasterState& st, const Tri& t) {
    using PT = std::conditional_t<K == PixelKind::XRGB8888, uint32_t, uint16_t>;
    using ZT = std::conditional_t<Z == PixelKind::Z16, uint16_t, uint32_t>;
    RowSpans spans(t);
    int64_t row[3];
    for (int c = 0; c < 3; ++c)
        row[c] = t.c0[c] + int64_t{t.cdx[c]} * (t.xmin - t.ax) + int64_t{t.cdy[c]} * (t.ymin - t.ay);

    // Depth plane at the anchor, in double, for each pixel from there.
    double zat = 0, zdx = 0, zdy = 0;
    if constexpr (Z != PixelKind::None) {
        const int32_t* X = t.X;
        const int32_t* Y = t.Y;
        const double d1x = (X[1] - X[0]) / 256.0, d1y = (Y[1] - Y[0]) / 256.0;
        const double d2x = (X[2] - X[0]) / 256.0, d2y = (Y[2] - Y[0]) / 256.0;
        const double inv = 65536.0 / static_cast<double>(t.area);
        const double e1 = static_cast<double>(t.v[1]->z) - t.v[0]->z, e2 = static_cast<double>(t.v[2]->z) - t.v[0]->z;
        zdx = (e1 * d2y - e2 * d1y) * inv;
        zdy = (e2 * d1x - e1 * d2x) * inv;
        zat = t.v[0]->z + zdx * ((t.ax * 256 - X[0]) / 256.0) + zdy * ((t.ay * 256 - Y[0]) / 256.0);
    }
    const float zmax = static_cast<float>(st.zmax);

    uint8_t* bits = st.bits + static_cast<size_t>(t.ymin) * st.pitch;
    for (int y = t.ymin; y <= t.ymax; ++y, bits += st.pitch) {
        int64_t kl, kr;
        spans.Next(kl, kr);
        if (kl <= kr) {
            if constexpr (kRasterStats) {
                ++g_rasterStats.spans;
                g_rasterStats.pixels += kr - kl + 1;
            }
            PT* p = reinterpret_cast<PT*>(bits);
            const int32_t* thr = kDither.row[y & 3];
            int64_t r = row[0] + kl * t.cdx[0], g = row[1] + kl * t.cdx[1], b = row[2] + kl * t.cdx[2];
            const double zrow = zat + zdy * (y - t.ay);
            for (int x = t.xmin + static_cast<int>(kl), xe = t.xmin + static_cast<int>(kr); x <= xe;
                 ++x, r += t.cdx[0], g += t.cdx[1], b += t.cdx[2]) {
                if constexpr (Z != PixelKind::None) {
                    ZT* zp = reinterpret_cast<ZT*>(st.zbits + static_cast<size_t>(y) * st.zpitch) + x;
                    const float zf = static_cast<float>(zrow + zdx * (x - t.ax)) * zmax;
                    const uint32_t z = zf > 0.0f ? (zf < zmax ? static_cast<uint32_t>(zf) : st.zmax) : 0u;
                    const uint32_t stored = static_cast<uint32_t>(*zp) & st.zmax;
                    if (!DepthPasses(st.zfunc, z, stored)) continue;
                    if (st.zwrite) *zp = static_cast<ZT>((static_cast<uint32_t>(*zp) & ~st.zmax) | z);
                }
                const int32_t d = Dither ? thr[x & 3] : 0;
                p[x] = static_cast<PT>(PackPixel<K>(r + d, g + d, b + d));
            }
        }
        for (int c = 0; c < 3; ++c) row[c] += t.cdy[c];
    }
}

#if defined(__SSE2__)
// Eight pixels' channels in 16.16, lanes 0-3 and 4-7 of each.
struct Block {
    __m128i r0, r1, g0, g1, b0, b1;
};

// The planes' 32-bit sums at the pixels of 8-pixel blocks: (at, row) is the
// value at the first pixel of a block, stepped per block and per row.
struct BlockColours {
    __m128i ramp[3];   // {0, d, 2d, 3d}
    __m128i four[3];   // 4d
    __m128i eight[3];  // 8d
    uint32_t dx[3], dy[3];

    explicit BlockColours(const Tri& t) {
        for (int c = 0; c < 3; ++c) {
            const uint32_t d = static_cast<uint32_t>(t.cdx[c]);
            dx[c] = d;
            dy[c] = static_cast<uint32_t>(t.cdy[c]);
            ramp[c] = _mm_set_epi32(static_cast<int>(3 * d), static_cast<int>(2 * d), static_cast<int>(d), 0);
            four[c] = _mm_set1_epi32(static_cast<int>(4 * d));
            eight[c] = _mm_set1_epi32(static_cast<int>(8 * d));
        }
    }
    // The block whose first pixel has the sums s.
    Block At(const uint32_t* s) const {
        Block k;
        k.r0 = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(s[0])), ramp[0]);
        k.g0 = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(s[1])), ramp[1]);
        k.b0 = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(s[2])), ramp[2]);
        k.r1 = _mm_add_epi32(k.r0, four[0]);
        k.g1 = _mm_add_epi32(k.g0, four[1]);
        k.b1 = _mm_add_epi32(k.b0, four[2]);
        return k;
    }
    void Step(Block& k) const {
        k.r0 = _mm_add_epi32(k.r0, eight[0]);
        k.r1 = _mm_add_epi32(k.r1, eight[0]);
        k.g0 = _mm_add_epi32(k.g0, eight[1]);
        k.g1 = _mm_add_epi32(k.g1, eight[1]);
        k.b0 = _mm_add_epi32(k.b0, eight[2]);
        k.b1 = _mm_add_epi32(k.b1, eight[2]);
    }
};

// One channel of 8 pixels: threshold added, integer part clamped to
// [0, hi], as 16-bit lanes (packing saturates only values far outside).
inline __m128i Channel(__m128i lo, __m128i hi, __m128i dither, __m128i top) {
    lo = _mm_srai_epi32(_mm_add_epi32(lo, dither), 16);
    hi = _mm_srai_epi32(_mm_add_epi32(hi, dither), 16);
    return _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128()), top);
}

// Clamped channels as 16-bit lanes to 8 pixels of the target's format: one
// vector for RGB565, two for XRGB8888.
template <PixelKind K>
inline void PackChannels(__m128i r, __m128i g, __m128i b, __m128i& p0, __m128i& p1) {
    if constexpr (K == PixelKind::XRGB8888) {
        const __m128i gb = _mm_or_si128(_mm_slli_epi16(g, 8), b);
        p0 = _mm_unpacklo_epi16(gb, r);
        p1 = _mm_unpackhi_epi16(gb, r);
    } else {
        p0 = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 11), _mm_slli_epi16(g, 5)), b);
        p1 = p0;
    }
}

// The 8 pixels of a block in the target's format: one vector for RGB565,
// two for XRGB8888.
template <PixelKind K>
inline void Pixels(const Block& k, __m128i dither, __m128i& p0, __m128i& p1) {
    if constexpr (K == PixelKind::XRGB8888) {
        // No dither on 32-bit targets. Unsigned saturation to bytes is the
        // clamp to [0, 255] (the signed packing to 16 bits before it keeps
        // every value's side).
        auto channel = [](__m128i lo, __m128i hi) { return _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16)); };
        const __m128i br = _mm_packus_epi16(channel(k.b0, k.b1), channel(k.r0, k.r1));  // b0..b7 r0..r7
        const __m128i g = channel(k.g0, k.g1);
        const __m128i gg = _mm_packus_epi16(g, g);                                      // g0..g7 twice
        const __m128i bg = _mm_unpacklo_epi8(br, gg), r0 = _mm_unpackhi_epi8(br, _mm_setzero_si128());
        p0 = _mm_unpacklo_epi16(bg, r0);
        p1 = _mm_unpackhi_epi16(bg, r0);
        return;
    }
    const __m128i topR = _mm_set1_epi16(kHiR<K>), topG = _mm_set1_epi16(kHiG<K>);
    const __m128i r = Channel(k.r0, k.r1, dither, topR);
    const __m128i g = Channel(k.g0, k.g1, dither, topG);
    const __m128i b = Channel(k.b0, k.b1, dither, topR);
    PackChannels<K>(r, g, b, p0, p1);
}

template <PixelKind K>
inline void StoreFull(uint8_t* q, __m128i p0, __m128i p1) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), p0);
    if constexpr (K == PixelKind::XRGB8888) _mm_storeu_si128(reinterpret_cast<__m128i*>(q) + 1, p1);
}

// in: 16-bit lanes, all ones where the pixel is written. (The xor form of
// the select needs no copy of the mask.)
template <PixelKind K>
inline void StoreMerged(uint8_t* q, __m128i p0, __m128i p1, __m128i in) {
    __m128i* v = reinterpret_cast<__m128i*>(q);
    if constexpr (K == PixelKind::XRGB8888) {
        const __m128i m0 = _mm_unpacklo_epi16(in, in), m1 = _mm_unpackhi_epi16(in, in);
        const __m128i o0 = _mm_loadu_si128(v), o1 = _mm_loadu_si128(v + 1);
        _mm_storeu_si128(v, _mm_xor_si128(_mm_and_si128(_mm_xor_si128(o0, p0), m0), o0));
        _mm_storeu_si128(v + 1, _mm_xor_si128(_mm_and_si128(_mm_xor_si128(o1, p1), m1), o1));
    } else {
        const __m128i o = _mm_loadu_si128(v);
        _mm_storeu_si128(v, _mm_xor_si128(_mm_and_si128(_mm_xor_si128(o, p0), in), o));
    }
}

// The written pixels one by one, for blocks reaching outside the scissor:
// bit 2j of mask is pixel j; x0 is the block's first column.
template <PixelKind K>
inline void StoreLanes(uint8_t* q, __m128i p0, __m128i p1, int mask, int x0, const RasterState& st) {
    using PT = std::conditional_t<K == PixelKind::XRGB8888, uint32_t, uint16_t>;
    alignas(16) PT px[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(px), p0);
    if constexpr (K == PixelKind::XRGB8888) _mm_store_si128(reinterpret_cast<__m128i*>(px) + 1, p1);
    PT* p = reinterpret_cast<PT*>(q);
    for (int j = 0; j < 8; ++j)
        if (((mask >> (2 * j)) & 1) && x0 + j >= st.clipX0 && x0 + j < st.clipX1) p[j] = px[j];
}

// Thresholds of columns x .. x + 3 (and so of x + 4 .. x + 7) on row y.
inline __m128i DitherVector(int y, int x = 0) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDither.row[y & 3] + (x & 3)));
}

// Pixels x .. x + n - 1 of a row, n > 0, all inside the triangle and the
// scissor; s holds the sums at x. Stores only: the target's old pixels are
// never read (at large sizes they are not in the cache, and a load that
// misses stalls where a store does not). Runs of 8 or more are stored in
// blocks from x, the last block ending at the run's end (overlapping its
// predecessor with the same values); shorter runs by two overlapping
// stores of the largest size that fits.
template <PixelKind K, bool Dither>
__attribute__((always_inline)) inline void WriteRun(uint8_t* row, int x, int n, int y, const uint32_t* s, const BlockColours& bc) {
    using PT = std::conditional_t<K == PixelKind::XRGB8888, uint32_t, uint16_t>;
    PT* p = reinterpret_cast<PT*>(row) + x;
    const __m128i dither = Dither ? DitherVector(y, x) : _mm_setzero_si128();
    Block k = bc.At(s);
    __m128i p0, p1;
    Pixels<K>(k, dither, p0, p1);
    if (n >= 8) {
        int j = 0;
        for (;;) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + j), p0);
            if constexpr (K == PixelKind::XRGB8888) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + j + 4), p1);
            j += 8;
            if (j + 8 > n) break;
            bc.Step(k);
            Pixels<K>(k, dither, p0, p1);
        }
        if (j < n) {
            j = n - 8;
            const uint32_t t[3] = {s[0] + bc.dx[0] * j, s[1] + bc.dx[1] * j, s[2] + bc.dx[2] * j};
            Pixels<K>(bc.At(t), Dither ? DitherVector(y, x + j) : dither, p0, p1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + j), p0);
            if constexpr (K == PixelKind::XRGB8888) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + j + 4), p1);
        }
        return;
    }
    if constexpr (K == PixelKind::XRGB8888) {
        if (n >= 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), p0);
            const int j = n - 4;
            const uint32_t t[3] = {s[0] + bc.dx[0] * j, s[1] + bc.dx[1] * j, s[2] + bc.dx[2] * j};
            Pixels<K>(bc.At(t), dither, p0, p1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + j), p0);
        } else if (n >= 2) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), p0);
            // Pixels n - 2 and n - 1 into the low half.
            const __m128i m = _mm_set1_epi32(n == 3 ? -1 : 0);
            const __m128i tail = _mm_or_si128(_mm_and_si128(m, _mm_srli_si128(p0, 4)), _mm_andnot_si128(m, p0));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + n - 2), tail);
        } else {
            p[0] = static_cast<PT>(_mm_cvtsi128_si32(p0));
        }
    } else {
        // Pixels j .. j + 3 of the 8 into the low 64 bits.
        auto from = [&](int j) {
            return _mm_or_si128(_mm_srl_epi64(p0, _mm_cvtsi32_si128(16 * j)),
                                _mm_sll_epi64(_mm_unpackhi_epi64(p0, p0), _mm_cvtsi32_si128(64 - 16 * j)));
        };
        if (n >= 4) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), p0);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + n - 4), from(n - 4));
        } else if (n >= 2) {
            const int a = _mm_cvtsi128_si32(p0), b = _mm_cvtsi128_si32(from(n - 2));
            memcpy(p, &a, 4);
            memcpy(p + n - 2, &b, 4);
        } else {
            p[0] = static_cast<PT>(_mm_cvtsi128_si32(p0));
        }
    }
}

// The first pixel's sums of the block at column bx on row ymin.
inline void BlockStart(const Tri& t, int bx, uint32_t* s) {
    for (int c = 0; c < 3; ++c)
        s[c] = static_cast<uint32_t>(t.c0[c] + int64_t{t.cdx[c]} * (bx - t.ax) + int64_t{t.cdy[c]} * (t.ymin - t.ay));
}

// a * b in each 32-bit lane, low 32 bits. In GCC's vector form: one
// multiply in the AVX2 build, a shuffled pair in the SSE2 one (which has
// no 32-bit multiply).
inline __m128i MulLo32(__m128i a, __m128i b) {
    using U32x4 = uint32_t __attribute__((vector_size(16)));
    return reinterpret_cast<__m128i>(reinterpret_cast<U32x4>(a) * reinterpret_cast<U32x4>(b));
}

// Lane i of v in every lane.
template <int I>
inline __m128i Broadcast(__m128i v) {
    return _mm_shuffle_epi32(v, _MM_SHUFFLE(I, I, I, I));
}

// Lane j of out[i] = v[i] + j * d[i], i < 3: the columns v + j * d transposed.
inline void Ramps(__m128i v, __m128i d, __m128i* out) {
    const __m128i v1 = _mm_add_epi32(v, d), v2 = _mm_add_epi32(v1, d), v3 = _mm_add_epi32(v2, d);
    const __m128i lo01 = _mm_unpacklo_epi32(v, v1), lo23 = _mm_unpacklo_epi32(v2, v3);
    const __m128i hi01 = _mm_unpackhi_epi32(v, v1), hi23 = _mm_unpackhi_epi32(v2, v3);
    out[0] = _mm_unpacklo_epi64(lo01, lo23);
    out[1] = _mm_unpackhi_epi64(lo01, lo23);
    out[2] = _mm_unpacklo_epi64(hi01, hi23);
}

// The change of the dither thresholds from row y & 3 to the next.
struct DitherSteps {
    alignas(16) int32_t row[4][4];
    DitherSteps() {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) row[y][x] = kDither.row[(y + 1) & 3][x] - kDither.row[y][x];
    }
};
const DitherSteps kDitherSteps;

// One row's state of a block triangle at its first block: the three edge
// functions and the channels, thresholds included, at pixels 0-3 (4-7 are
// 4 steps on: fewer live vectors beat the extra adds).
struct BlockRow {
    __m128i e[3];
    __m128i c[3];
};

// The steps of a BlockRow: per 4 pixels, per block (8 pixels) and per row.
struct BlockSteps {
    __m128i e4[3], e8[3], ey[3];
    __m128i c4[3], c8[3], cy[3];
};

// Small triangles across few blocks: each row's blocks tested against the
// edge functions (32-bit, relative to the first block) 8 pixels at once.
// The planes' sums start in 32-bit wrapping arithmetic, which gives the low
// 32 bits of the exact 64-bit start, all the stepped sums use.
template <PixelKind K, bool Dither>
__attribute__((always_inline)) inline void BlockSetUp(const Tri& t, int bx, BlockRow& r, BlockSteps& s) {
    const __m128i X = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.X));  // X0 X1 X2 Y0
    const __m128i Y = _mm_setr_epi32(t.Y[0], t.Y[1], t.Y[2], 0);
    const __m128i dx = _mm_sub_epi32(_mm_shuffle_epi32(X, _MM_SHUFFLE(3, 0, 2, 1)), X);
    const __m128i dy = _mm_sub_epi32(_mm_shuffle_epi32(Y, _MM_SHUFFLE(3, 0, 2, 1)), Y);
    const __m128i zero = _mm_setzero_si128();
    const __m128i topLeft =
        _mm_or_si128(_mm_cmplt_epi32(dy, zero), _mm_and_si128(_mm_cmpeq_epi32(dy, zero), _mm_cmpgt_epi32(dx, zero)));
    const __m128i oy = _mm_sub_epi32(_mm_set1_epi32(t.ymin * 256), Y);
    const __m128i ox = _mm_sub_epi32(_mm_set1_epi32(bx * 256), X);
    // e - (topLeft ? 0 : 1) = e - 1 - topLeft mask.
    const __m128i e = _mm_sub_epi32(_mm_sub_epi32(MulLo32(dx, oy), MulLo32(dy, ox)), _mm_sub_epi32(topLeft, _mm_set1_epi32(-1)));
    const __m128i a = _mm_slli_epi32(_mm_sub_epi32(zero, dy), 8);
    const __m128i b = _mm_slli_epi32(dx, 8);
    Ramps(e, a, r.e);
    const __m128i a4 = _mm_slli_epi32(a, 2), a8 = _mm_slli_epi32(a, 3);
    auto edge = [&](auto i) {
        constexpr int I = decltype(i)::value;
        s.e4[I] = Broadcast<I>(a4);
        s.e8[I] = Broadcast<I>(a8);
        s.ey[I] = Broadcast<I>(b);
    };
    edge(std::integral_constant<int, 0>{});
    edge(std::integral_constant<int, 1>{});
    edge(std::integral_constant<int, 2>{});

    const __m128i cdx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.cdx));
    const __m128i cdy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.cdy));
    const __m128i c0 = _mm_setr_epi32(static_cast<int32_t>(t.c0[0]), static_cast<int32_t>(t.c0[1]), static_cast<int32_t>(t.c0[2]), 0);
    const __m128i start = _mm_add_epi32(_mm_add_epi32(c0, MulLo32(cdx, _mm_set1_epi32(bx - t.ax))),
                                        MulLo32(cdy, _mm_set1_epi32(t.ymin - t.ay)));
    const __m128i dither = Dither ? DitherVector(t.ymin) : zero;
    Ramps(start, cdx, r.c);
    const __m128i d4 = _mm_slli_epi32(cdx, 2), d8 = _mm_slli_epi32(cdx, 3);
    auto channel = [&](auto i) {
        constexpr int I = decltype(i)::value;
        r.c[I] = _mm_add_epi32(r.c[I], dither);
        s.c4[I] = Broadcast<I>(d4);
        s.c8[I] = Broadcast<I>(d8);
        s.cy[I] = Broadcast<I>(cdy);
    };
    channel(std::integral_constant<int, 0>{});
    channel(std::integral_constant<int, 1>{});
    channel(std::integral_constant<int, 2>{});
}

// The written lanes of the block at r (16-bit lanes, all ones where inside).
inline __m128i Inside(const __m128i* e, const __m128i* e4) {
    // Signed saturation keeps the sign, so one compare after packing.
    const __m128i lo = _mm_or_si128(_mm_or_si128(e[0], e[1]), e[2]);
    const __m128i hi = _mm_or_si128(_mm_or_si128(_mm_add_epi32(e[0], e4[0]), _mm_add_epi32(e[1], e4[1])), _mm_add_epi32(e[2], e4[2]));
    return _mm_cmpgt_epi16(_mm_packs_epi32(lo, hi), _mm_set1_epi16(-1));
}

// The 8 pixels whose channels (thresholds added) are c0 / c1.
template <PixelKind K>
inline void BlockPixels(const __m128i* c, const __m128i* c4, __m128i& p0, __m128i& p1) {
    const __m128i zero = _mm_setzero_si128();
    auto channel = [&](int i, int top) {
        const __m128i v = _mm_packs_epi32(_mm_srai_epi32(c[i], 16), _mm_srai_epi32(_mm_add_epi32(c[i], c4[i]), 16));
        return _mm_min_epi16(_mm_max_epi16(v, zero), _mm_set1_epi16(static_cast<short>(top)));
    };
    const __m128i r = channel(0, kHiR<K>), g = channel(1, kHiG<K>), b = channel(2, kHiR<K>);
    PackChannels<K>(r, g, b, p0, p1);
}

// The rows of a block triangle; N blocks per row (0: blocks). Clipped: the
// blocks may reach outside the scissor, so those outside [safe0, safe1) are
// written pixel by pixel.
template <PixelKind K, bool Dither, int N, bool Clipped>
__attribute__((always_inline)) inline void BlockRows(const RasterState& st, const Tri& t, int bx, int blocks, BlockRow r, const BlockSteps& s) {
    constexpr int pixelBytes = K == PixelKind::XRGB8888 ? 4 : 2, blockBytes = 8 * pixelBytes;
    const int n = N ? N : blocks;
    const int safe0 = !Clipped || bx >= st.clipX0 ? 0 : n, safe1 = !Clipped || bx + 8 * n <= st.clipX1 ? n : n - 1;
    uint8_t* bits = st.bits + static_cast<size_t>(t.ymin) * st.pitch + static_cast<size_t>(bx) * pixelBytes;
    for (int y = t.ymin;;) {
        BlockRow k = r;
#pragma GCC unroll 2
        for (int j = 0; j < n; ++j) {
            if (j) {
#pragma GCC unroll 3
                for (int i = 0; i < 3; ++i) {
                    k.e[i] = _mm_add_epi32(k.e[i], s.e8[i]);
                    k.c[i] = _mm_add_epi32(k.c[i], s.c8[i]);
                }
            }
            const __m128i in = Inside(k.e, s.e4);
            uint8_t* q = bits + j * blockBytes;
            if constexpr (!Clipped && N != 0) {
                // In a narrow row an empty block stores its old pixels
                // back: cheaper than the branch, which mispredicts there.
                __m128i p0, p1;
                BlockPixels<K>(k.c, s.c4, p0, p1);
                StoreMerged<K>(q, p0, p1, in);
            } else if (const int mask = _mm_movemask_epi8(in)) {
                __m128i p0, p1;
                BlockPixels<K>(k.c, s.c4, p0, p1);
                if (!Clipped || (j >= safe0 && j < safe1))
                    StoreMerged<K>(q, p0, p1, in);
                else
                    StoreLanes<K>(q, p0, p1, mask, bx + 8 * j, st);
            }
        }
        if (y == t.ymax) break;
        const __m128i step = Dither ? _mm_load_si128(reinterpret_cast<const __m128i*>(kDitherSteps.row[y & 3])) : _mm_setzero_si128();
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i) {
            r.e[i] = _mm_add_epi32(r.e[i], s.ey[i]);
            r.c[i] = _mm_add_epi32(r.c[i], Dither ? _mm_add_epi32(s.cy[i], step) : s.cy[i]);
        }
        ++y;
        bits += st.pitch;
    }
}

// Set-up and rows in one body per row width, so a narrow one computes no
// block steps.
template <PixelKind K, bool Dither, int N, bool Clipped>
__attribute__((always_inline)) inline void BlockTriangleN(const RasterState& st, const Tri& t, int bx, int blocks) {
    BlockRow r;
    BlockSteps s;
    BlockSetUp<K, Dither>(t, bx, r, s);
    BlockRows<K, Dither, N, Clipped>(st, t, bx, blocks, r, s);
}

template <PixelKind K, bool Dither>
__attribute__((always_inline)) inline void BlockTriangle(const RasterState& st, const Tri& t, int bx, int blocks) {
    if (bx < st.clipX0 || bx + 8 * blocks > st.clipX1)
        BlockTriangleN<K, Dither, 0, true>(st, t, bx, blocks);
    else if (blocks == 1)
        BlockTriangleN<K, Dither, 1, false>(st, t, bx, blocks);
    else if (blocks == 2)
        BlockTriangleN<K, Dither, 2, false>(st, t, bx, blocks);
    else
        BlockTriangleN<K, Dither, 0, false>(st, t, bx, blocks);
}

// RowSpans in four 32-bit lanes, for triangles whose edge trackers stay
// well inside 32 bits over the rows drawn (nearly all: only an edge that
// is almost flat and far longer than the rows are tall fails). The lanes
// hold -m of the two left edges and of the two right ones, so a row's span
// is kl = max(lane 0, lane 1, 0) and kr = -max(lane 2, lane 3, -last);
// stepping a lane adds -q and subtracts the carry. A flat edge only ever
// removes whole rows at the triangle's top or bottom, so it narrows the
// rows instead of being stepped. The spans are those of RowSpans exactly.
struct LaneSpans {
    __m128i n, t, r, u1, nq;  // -m, remainder, B mod u, u - 1, -q
    __m128i bounds;           // 0, 0, -last, -last
    int y0, y1;               // the rows that can be covered

    // False when a tracker could leave the safe range (then RowSpans).
    __attribute__((always_inline)) bool Build(const Tri& tri) {
        y0 = tri.ymin;
        y1 = tri.ymax;
        constexpr int64_t kSafe = int64_t{1} << 29;
        alignas(16) int32_t ln[4] = {-int32_t{1 << 30}, -int32_t{1 << 30}, -int32_t{1 << 30}, -int32_t{1 << 30}};
        alignas(16) int32_t lt[4] = {0, 0, 0, 0}, lr[4] = {0, 0, 0, 0}, lu[4] = {0, 0, 0, 0}, lq[4] = {0, 0, 0, 0};
        int nl = 0, nr = 2;
        for (int i = 0; i < 3; ++i) {
            const int j = i == 2 ? 0 : i + 1;
            const int64_t dx = tri.X[j] - tri.X[i], dy = tri.Y[j] - tri.Y[i];
            if (dy == 0) {
                // E = dx (256 y - Y) - bias: rows at or below Y when the
                // edge is a top one (dx > 0), strictly above it otherwise.
                if (dx > 0)
                    y0 = std::max(y0, CeilDiv256(tri.Y[i]));
                else
                    y1 = std::min(y1, CeilDiv256(tri.Y[i]) - 1);
                continue;
            }
            if (dy > 1 << 21 || dy < -(1 << 21)) return false;
            const bool topLeft = dy < 0;
            const int64_t a = -dy * 256, b = dx * 256;
            const int64_t e = dx * (int64_t{tri.ymin} * 256 - tri.Y[i]) - dy * (int64_t{tri.xmin} * 256 - tri.X[i]) - (topLeft ? 0 : 1);
            const int64_t u = a > 0 ? a : -a;
            const double inv = 1.0 / static_cast<double>(u);
            int64_t m, rem, q, qr;
            RowSpans::FloorDiv(e, u, inv, m, rem);
            RowSpans::FloorDiv(b, u, inv, q, qr);
            const int64_t rows = tri.ymax - tri.ymin + 1;
            if (m > kSafe || m < -kSafe || q > kSafe || q < -kSafe || (q < 0 ? -q : q) * rows > kSafe) return false;
            const int lane = a > 0 ? nl++ : nr++;
            ln[lane] = static_cast<int32_t>(-m);
            lt[lane] = static_cast<int32_t>(rem);
            lr[lane] = static_cast<int32_t>(qr);
            lu[lane] = static_cast<int32_t>(u - 1);
            lq[lane] = static_cast<int32_t>(-q);
        }
        // Rows skipped at the top: step every tracker there.
        n = _mm_load_si128(reinterpret_cast<const __m128i*>(ln));
        t = _mm_load_si128(reinterpret_cast<const __m128i*>(lt));
        r = _mm_load_si128(reinterpret_cast<const __m128i*>(lr));
        u1 = _mm_load_si128(reinterpret_cast<const __m128i*>(lu));
        nq = _mm_load_si128(reinterpret_cast<const __m128i*>(lq));
        const int last = tri.xmax - tri.xmin;
        bounds = _mm_setr_epi32(0, 0, -last, -last);
        for (int y = tri.ymin; y < y0; ++y) Step();
        return true;
    }

    __attribute__((always_inline)) void Step() {
        t = _mm_add_epi32(t, r);
        const __m128i carry = _mm_cmpgt_epi32(t, u1);
        t = _mm_sub_epi32(t, _mm_and_si128(carry, _mm_add_epi32(u1, _mm_set1_epi32(1))));
        n = _mm_add_epi32(_mm_add_epi32(n, nq), carry);
    }

    static __m128i Max(__m128i a, __m128i b) {
        const __m128i g = _mm_cmpgt_epi32(a, b);
        return _mm_xor_si128(b, _mm_and_si128(_mm_xor_si128(a, b), g));
    }

    // This row's covered columns [kl, kr] relative to xmin (empty when
    // kl > kr), then on to the next row.
    __attribute__((always_inline)) void Next(int& kl, int& kr) {
        const __m128i pair = Max(n, _mm_shuffle_epi32(n, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128i v = Max(pair, bounds);
        kl = _mm_cvtsi128_si32(v);
        kr = -_mm_cvtsi128_si32(_mm_unpackhi_epi64(v, v));
        Step();
    }

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // Next with the 32-bit maximum of SSE4.1, for the AVX2 rows.
    __attribute__((target("avx2"), always_inline)) void Next41(int& kl, int& kr) {
        const __m128i pair = _mm_max_epi32(n, _mm_shuffle_epi32(n, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128i v = _mm_max_epi32(pair, bounds);
        kl = _mm_cvtsi128_si32(v);
        kr = -_mm_cvtsi128_si32(_mm_unpackhi_epi64(v, v));
        Step();
    }
#endif
};

// The rows from y on with their spans from sp (RowSpans or LaneSpans).
template <PixelKind K, bool Dither, class Spans>
__attribute__((always_inline)) inline void SpanRows(const RasterState& st, const Tri& t, Spans& spans, int y0, int y1) {
    const BlockColours bc(t);
    uint32_t s[3];
    BlockStart(t, t.xmin, s);
    for (int c = 0; c < 3; ++c) s[c] += bc.dy[c] * static_cast<uint32_t>(y0 - t.ymin);
    uint8_t* bits = st.bits + static_cast<size_t>(y0) * st.pitch;
    for (int y = y0; y <= y1; ++y, bits += st.pitch) {
        std::conditional_t<std::is_same_v<Spans, RowSpans>, int64_t, int> kl, kr;
        spans.Next(kl, kr);
        if (kl <= kr) {
            const uint32_t k = static_cast<uint32_t>(kl);
            const uint32_t at[3] = {s[0] + bc.dx[0] * k, s[1] + bc.dx[1] * k, s[2] + bc.dx[2] * k};
            WriteRun<K, Dither>(bits, t.xmin + static_cast<int>(kl), static_cast<int>(kr - kl + 1), y, at, bc);
        }
        for (int c = 0; c < 3; ++c) s[c] += bc.dy[c];
    }
}

// Each row's span from the edges, written as one run.
template <PixelKind K, bool Dither>
void SpanTriangle(const RasterState& st, const Tri& t) {
    LaneSpans lanes;
    if (lanes.Build(t)) {
        SpanRows<K, Dither>(st, t, lanes, lanes.y0, lanes.y1);
        return;
    }
    RowSpans spans(t);
    SpanRows<K, Dither>(st, t, spans, t.ymin, t.ymax);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define PLONKADE_SPAN_AVX2 1
// The 32-bit span rows 8 pixels a vector: the same 32-bit sums, and the
// same saturating packs as Pixels<XRGB8888> (so the same clamp), then one
// byte shuffle to b, g, r, 0 per pixel.
#define SPAN_AVX2 __attribute__((target("avx2"), always_inline)) inline

SPAN_AVX2 __m256i Pixels8(__m256i r, __m256i g, __m256i b) {
    const __m256i bg = _mm256_packs_epi32(_mm256_srai_epi32(b, 16), _mm256_srai_epi32(g, 16));  // b0-3 g0-3 per half
    const __m256i r0 = _mm256_packs_epi32(_mm256_srai_epi32(r, 16), _mm256_setzero_si256());   // r0-3 0 per half
    const __m256i bytes = _mm256_packus_epi16(bg, r0);                                          // b0-3 g0-3 r0-3 0
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5,
                                           9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm256_shuffle_epi8(bytes, order);
}

// Pixels w .. w + 7 of the 16 in a (0-7) and b (8-15), 0 < w < 8.
SPAN_AVX2 __m256i Window8(__m256i a, __m256i b, int w) {
    const __m256i idx = _mm256_add_epi32(_mm256_set1_epi32(w), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i fromB = _mm256_cmpgt_epi32(idx, _mm256_set1_epi32(7));
    return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(a, idx), _mm256_permutevar8x32_epi32(b, idx), fromB);
}

// WriteRun on XRGB8888: the run's blocks from x, the last one ending at the
// run's end, taken from the two blocks it straddles; runs under 8 pixels
// by two overlapping stores of 4 or 2 pixels. Stores only.
// r, g, b: the sums at the run's first 8 pixels.
SPAN_AVX2 void WriteRun8(uint32_t* p, int n, __m256i r, __m256i g, __m256i b, const __m256i* eight) {
    __m256i px = Pixels8(r, g, b);
    if (n >= 8) {
        for (int j = 0;;) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + j), px);
            j += 8;
            if (j >= n) return;
            r = _mm256_add_epi32(r, eight[0]);
            g = _mm256_add_epi32(g, eight[1]);
            b = _mm256_add_epi32(b, eight[2]);
            const __m256i next = Pixels8(r, g, b);
            if (j + 8 > n) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + n - 8), Window8(px, next, n - j));
                return;
            }
            px = next;
        }
    }
    const __m128i lo = _mm256_castsi256_si128(px);
    if (n == 1) {
        p[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(lo));
        return;
    }
    const int w = n >= 4 ? 4 : 2;
    const __m256i idx = _mm256_add_epi32(_mm256_set1_epi32(n - w), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m128i tail = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(px, idx));
    if (w == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 4), tail);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), lo);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + n - 2), tail);
    }
}

// SpanTriangle<XRGB8888> with WriteRun8; the rare triangles whose trackers
// need 64 bits take the SSE2 rows.
__attribute__((target("avx2"))) void SpanTriangleAvx2(const RasterState& st, const Tri& t) {
    LaneSpans spans;
    if (!spans.Build(t)) {
        SpanTriangle<PixelKind::XRGB8888, false>(st, t);
        return;
    }
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i ramp[3], eight[3];
    uint32_t s0[3];
    BlockStart(t, t.xmin, s0);
    for (int c = 0; c < 3; ++c) {
        ramp[c] = _mm256_mullo_epi32(_mm256_set1_epi32(t.cdx[c]), lane);
        eight[c] = _mm256_set1_epi32(static_cast<int>(8 * static_cast<uint32_t>(t.cdx[c])));
    }
    // The three channels' sums at the row's column xmin, and their steps.
    const __m128i dx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.cdx));
    const __m128i dy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.cdy));
    __m128i s = _mm_add_epi32(_mm_setr_epi32(static_cast<int>(s0[0]), static_cast<int>(s0[1]), static_cast<int>(s0[2]), 0),
                              _mm_mullo_epi32(dy, _mm_set1_epi32(spans.y0 - t.ymin)));
    uint8_t* bits = st.bits + static_cast<size_t>(spans.y0) * st.pitch;
    for (int y = spans.y0; y <= spans.y1; ++y, bits += st.pitch) {
        int kl, kr;
        spans.Next41(kl, kr);
        if (kl <= kr) {
            const __m128i at = _mm_add_epi32(s, _mm_mullo_epi32(dx, _mm_set1_epi32(kl)));
            const __m256i r = _mm256_add_epi32(_mm256_broadcastd_epi32(at), ramp[0]);
            const __m256i g = _mm256_add_epi32(_mm256_broadcastd_epi32(_mm_shuffle_epi32(at, 0x55)), ramp[1]);
            const __m256i b = _mm256_add_epi32(_mm256_broadcastd_epi32(_mm_shuffle_epi32(at, 0xAA)), ramp[2]);
            WriteRun8(reinterpret_cast<uint32_t*>(bits) + t.xmin + kl, kr - kl + 1, r, g, b, eight);
        }
        s = _mm_add_epi32(s, dy);
    }
}
#endif
#endif

// Blocks a small triangle may span and still take the block loop: on
// RGB565 a block is one vector and merging it is cheap, so every small
// triangle (at most 9 blocks) takes it; on XRGB8888 rows wider than three
// blocks are faster as stored spans, wider than two with the AVX2 rows.
template <PixelKind K>
constexpr int kMaxBlocks = K == PixelKind::RGB565 ? 9 : 3;
constexpr int kMaxBlocksAvx2Spans = 2;

template <PixelKind K, bool Dither, PixelKind Z, bool Simd>
__attribute__((always_inline)) inline void DrawTriangleBody(const RasterState& st, const RasterVertex& va, const RasterVertex& vb, const RasterVertex& vc) {
    Tri t;
    if (!SetUp<K, Dither>(st, va, vb, vc, t)) return;
    if constexpr (kRasterStats) {
        ++g_rasterStats.triangles;
        g_rasterStats.rows += t.ymax - t.ymin + 1;
    }
#if defined(__SSE2__)
    if constexpr (Simd && Z == PixelKind::None) {
        if (t.fits32) {
            const int bx = t.xmin & ~7;
            const int blocks = ((t.xmax - bx) >> 3) + 1;
            const int maxBlocks = K == PixelKind::XRGB8888 && g_spanAvx2 ? kMaxBlocksAvx2Spans : kMaxBlocks<K>;
            if (t.small && blocks <= maxBlocks)
                BlockTriangle<K, Dither>(st, t, bx, blocks);
#if defined(PLONKADE_SPAN_AVX2)
            else if (K == PixelKind::XRGB8888 && g_spanAvx2)
                SpanTriangleAvx2(st, t);
#endif
            else
                SpanTriangle<K, Dither>(st, t);
            return;
        }
    }
#endif
    GeneralTriangle<K, Dither, Z>(st, t);
}

template <PixelKind K, bool Dither, PixelKind Z, bool Simd>
void DrawTriangleT(const RasterState& st, const RasterVertex& va, const RasterVertex& vb, const RasterVertex& vc) {
    DrawTriangleBody<K, Dither, Z, Simd>(st, va, vb, vc);
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
// The same loops compiled for AVX2 (three-operand forms, fewer copies and
// spills): the same integer and double operations, so the same pixels.
template <PixelKind K, bool Dither>
__attribute__((target("avx2"))) void DrawTriangleAvx2(const RasterState& st, const RasterVertex& va, const RasterVertex& vb, const RasterVertex& vc) {
    DrawTriangleBody<K, Dither, PixelKind::None, true>(st, va, vb, vc);
}
#define PLONKADE_RASTER_AVX2 1
#endif

template <PixelKind K, bool Dither, bool Simd>
TriangleFn ForDepth(PixelKind z) {
    switch (z) {
        case PixelKind::Z16: return &DrawTriangleT<K, Dither, PixelKind::Z16, Simd>;
        case PixelKind::Z24:
        case PixelKind::Z32: return &DrawTriangleT<K, Dither, PixelKind::Z32, Simd>;
        default:
#if defined(PLONKADE_RASTER_AVX2)
            if (Simd && !g_sse2Raster) {
                if (g_cpuAvx2) return &DrawTriangleAvx2<K, Dither>;
            }
#endif
            return &DrawTriangleT<K, Dither, PixelKind::None, Simd>;
    }
}

template <bool Simd>
TriangleFn ForFormat(const RasterState& st) {
    if (st.kind == PixelKind::XRGB8888) return ForDepth<PixelKind::XRGB8888, false, Simd>(st.zkind);
    if (st.dither) return ForDepth<PixelKind::RGB565, true, Simd>(st.zkind);
    return ForDepth<PixelKind::RGB565, false, Simd>(st.zkind);
}

}  // namespace

TriangleFn SelectTriangleFn(const RasterState& st) { return st.scalar || g_scalarRaster ? ForFormat<false>(st) : ForFormat<true>(st); }

}  // namespace directx
