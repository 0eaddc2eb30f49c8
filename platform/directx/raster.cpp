// Triangle setup and the span loops; see raster.h for the rules.
//
// The ordered dither on RGB565 adds a 4 x 4 Bayer threshold, (2b + 1) / 32 of
// one output step, in screen coordinates (x & 3, y & 3), before truncating;
// the channel values are at most 31 (63), so the result never exceeds the
// channel. Without dithering the channels are rounded to nearest.
#include "directx/raster.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace directx {

RasterStats g_rasterStats;

namespace {

constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

struct DitherTable {
    int32_t row[4][8];  // threshold for x & 3, repeated so a span can index by (x & 3) + k
    DitherTable() {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) row[y][x] = (2 * kBayer[y][x & 3] + 1) * 2048;
    }
};
const DitherTable kDither;

struct Span {
    int32_t r, g, b;
    int32_t dr, dg, db;
    float z, dz;
};

template <PixelKind K>
inline uint32_t PackPixel(int32_t r, int32_t g, int32_t b) {
    if constexpr (K == PixelKind::XRGB8888)
        return static_cast<uint32_t>((r & 0xFF0000) | ((g >> 8) & 0xFF00) | (b >> 16));
    else
        return static_cast<uint32_t>(((r >> 16) << 11) | ((g >> 16) << 5) | (b >> 16));
}

// The scalar span: pixel k of the span gets the channels at k (plus the
// dither threshold of its column on RGB565 with dithering).
template <PixelKind K, bool Dither>
inline void ScalarSpan(uint8_t* row, int xl, int k, int n, int y, const Span& s) {
    if constexpr (K == PixelKind::XRGB8888) {
        uint32_t* p = reinterpret_cast<uint32_t*>(row) + xl;
        for (; k < n; ++k) p[k] = PackPixel<K>(s.r + k * s.dr, s.g + k * s.dg, s.b + k * s.db);
    } else {
        uint16_t* p = reinterpret_cast<uint16_t*>(row) + xl;
        const int32_t* t = kDither.row[y & 3] + (xl & 3);
        for (; k < n; ++k) {
            int32_t d = Dither ? t[k & 3] : 0;
            p[k] = static_cast<uint16_t>(PackPixel<K>(s.r + k * s.dr + d, s.g + k * s.dg + d, s.b + k * s.db + d));
        }
    }
}

#if defined(__SSE2__)
// Four pixels at a time; the same integer arithmetic as ScalarSpan.
template <PixelKind K, bool Dither>
void ColourSpan(uint8_t* row, int xl, int n, int y, const Span& s) {
    int k = 0;
    if (n >= 4) {
        auto ramp = [](int32_t base, int32_t d) { return _mm_set_epi32(base + 3 * d, base + 2 * d, base + d, base); };
        __m128i r = ramp(s.r, s.dr), g = ramp(s.g, s.dg), b = ramp(s.b, s.db);
        const __m128i r4 = _mm_set1_epi32(4 * s.dr), g4 = _mm_set1_epi32(4 * s.dg), b4 = _mm_set1_epi32(4 * s.db);
        if constexpr (K == PixelKind::XRGB8888) {
            const __m128i maskR = _mm_set1_epi32(0xFF0000), maskG = _mm_set1_epi32(0xFF00);
            uint32_t* p = reinterpret_cast<uint32_t*>(row) + xl;
            for (; k + 4 <= n; k += 4) {
                __m128i px = _mm_or_si128(_mm_or_si128(_mm_and_si128(r, maskR), _mm_and_si128(_mm_srli_epi32(g, 8), maskG)),
                                          _mm_srli_epi32(b, 16));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), px);
                r = _mm_add_epi32(r, r4);
                g = _mm_add_epi32(g, g4);
                b = _mm_add_epi32(b, b4);
            }
        } else {
            uint16_t* p = reinterpret_cast<uint16_t*>(row) + xl;
            const __m128i d = Dither ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDither.row[y & 3] + (xl & 3)))
                                     : _mm_setzero_si128();
            const __m128i bias = _mm_set1_epi32(0x8000);
            auto pack4 = [&](__m128i rr, __m128i gg, __m128i bb) {
                if constexpr (Dither) {
                    rr = _mm_add_epi32(rr, d);
                    gg = _mm_add_epi32(gg, d);
                    bb = _mm_add_epi32(bb, d);
                }
                __m128i v = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(rr, 16), 11),
                                                      _mm_slli_epi32(_mm_srli_epi32(gg, 16), 5)),
                                         _mm_srli_epi32(bb, 16));
                return _mm_sub_epi32(v, bias);
            };
            for (; k + 8 <= n; k += 8) {
                __m128i a = pack4(r, g, b);
                r = _mm_add_epi32(r, r4);
                g = _mm_add_epi32(g, g4);
                b = _mm_add_epi32(b, b4);
                __m128i c = pack4(r, g, b);
                r = _mm_add_epi32(r, r4);
                g = _mm_add_epi32(g, g4);
                b = _mm_add_epi32(b, b4);
                __m128i packed = _mm_xor_si128(_mm_packs_epi32(a, c), _mm_set1_epi16(static_cast<short>(0x8000)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), packed);
            }
        }
    }
    ScalarSpan<K, Dither>(row, xl, k, n, y, s);
}
#else
template <PixelKind K, bool Dither>
void ColourSpan(uint8_t* row, int xl, int n, int y, const Span& s) {
    ScalarSpan<K, Dither>(row, xl, 0, n, y, s);
}
#endif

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

template <PixelKind K, bool Dither, PixelKind Z>
void DepthSpan(const RasterState& st, uint8_t* row, int xl, int n, int y, const Span& s) {
    using ZT = std::conditional_t<Z == PixelKind::Z16, uint16_t, uint32_t>;
    using PT = std::conditional_t<K == PixelKind::XRGB8888, uint32_t, uint16_t>;
    ZT* zp = reinterpret_cast<ZT*>(st.zbits + static_cast<size_t>(y) * st.zpitch) + xl;
    PT* p = reinterpret_cast<PT*>(row) + xl;
    const float zmax = static_cast<float>(st.zmax);
    for (int k = 0; k < n; ++k) {
        float zf = (s.z + static_cast<float>(k) * s.dz) * zmax;
        uint32_t z = zf > 0.0f ? (zf < zmax ? static_cast<uint32_t>(zf) : st.zmax) : 0u;
        uint32_t stored = static_cast<uint32_t>(zp[k]) & st.zmax;
        if (!DepthPasses(st.zfunc, z, stored)) continue;
        if (st.zwrite) zp[k] = static_cast<ZT>((static_cast<uint32_t>(zp[k]) & ~st.zmax) | z);
        int32_t d = 0;
        if constexpr (Dither) d = kDither.row[y & 3][(xl + k) & 3];
        p[k] = static_cast<PT>(PackPixel<K>(s.r + k * s.dr + d, s.g + k * s.dg + d, s.b + k * s.db + d));
    }
}

inline int64_t CeilDiv256(int64_t v) { return (v + 255) >> 8; }
inline int64_t FloorDiv256(int64_t v) { return v >> 8; }

// A channel's value along a span, in 16.16 fixed point: both ends are
// clamped to [0, hi] so the span never leaves the channel's range.
inline void ClampSpan(int64_t v, int32_t step, int n, int32_t hi, int32_t bias, int32_t& start, int32_t& outStep) {
    int64_t e = static_cast<int64_t>(v) + static_cast<int64_t>(step) * (n - 1);
    if (v >= 0 && v <= hi && e >= 0 && e <= hi) {
        start = static_cast<int32_t>(v) + bias;
        outStep = step;
        return;
    }
    int64_t a = v < 0 ? 0 : (v > hi ? hi : v);
    e = e < 0 ? 0 : (e > hi ? hi : e);
    start = static_cast<int32_t>(a) + bias;
    outStep = n > 1 ? static_cast<int32_t>((e - a) / (n - 1)) : 0;
}

inline int32_t ToFixed(double v) {
    v = v * 65536.0;
    v = v > 2147483647.0 ? 2147483647.0 : (v < -2147483647.0 ? -2147483647.0 : v);
    return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5);
}

template <PixelKind K, bool Dither, PixelKind Z>
void DrawTriangleT(const RasterState& st, const RasterVertex& va, const RasterVertex& vb, const RasterVertex& vc) {
    const RasterVertex* v[3] = {&va, &vb, &vc};
    int32_t X[3] = {va.sx, vb.sx, vc.sx}, Y[3] = {va.sy, vb.sy, vc.sy};
    int64_t area = SnappedArea(X[0], Y[0], X[1], Y[1], X[2], Y[2]);
    if (Culled(st.cull, area)) return;
    if (area < 0) {
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        area = -area;
    }
    const int64_t xmin = std::max<int64_t>(CeilDiv256(std::min({X[0], X[1], X[2]})), st.clipX0);
    const int64_t xmax = std::min<int64_t>(FloorDiv256(std::max({X[0], X[1], X[2]})), st.clipX1 - 1);
    const int64_t ymin = std::max<int64_t>(CeilDiv256(std::min({Y[0], Y[1], Y[2]})), st.clipY0);
    const int64_t ymax = std::min<int64_t>(FloorDiv256(std::max({Y[0], Y[1], Y[2]})), st.clipY1 - 1);
    if (xmin > xmax || ymin > ymax) return;
    const int64_t width = xmax - xmin + 1;
    if constexpr (kRasterStats) {
        ++g_rasterStats.triangles;
        g_rasterStats.rows += ymax - ymin + 1;
    }

    // Edge functions at (xmin, ymin), stepped per pixel (A) and per row (B).
    // An edge with A > 0 bounds a row's span on the left, one with A < 0 on
    // the right: the bound is -E / A, estimated in double precision and made
    // exact by one integer check (the quotient's fraction is a multiple of
    // 1 / |A|, far above the estimate's error), so a row costs no division
    // and no unpredictable branch.
    struct Edge {
        int64_t a, b, e;  // step per pixel, per row; value at the row's first column
        double inv;       // -1 / a
    };
    Edge left[3], right[3];
    int nl = 0, nr = 0;
    int64_t flatE[3], flatB[3];
    int nf = 0;
    for (int i = 0; i < 3; ++i) {
        int j = i == 2 ? 0 : i + 1;
        int64_t dx = X[j] - X[i], dy = Y[j] - Y[i];
        bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        int64_t a = -dy * 256, b = dx * 256;
        int64_t e = dx * (ymin * 256 - Y[i]) - dy * (xmin * 256 - X[i]) - (topLeft ? 0 : 1);
        if (a == 0) {
            flatE[nf] = e;
            flatB[nf++] = b;
            continue;
        }
        double inv = -1.0 / static_cast<double>(a);
        Edge ed{a, b, e, inv};
        if (a > 0)
            left[nl++] = ed;
        else
            right[nr++] = ed;
    }
    const double qmax = static_cast<double>(width) + 1.0;

    // Attribute planes from the snapped corners, as 16.16 values at
    // (xmin, ymin) and steps per pixel and per row.
    const double x0 = X[0] / 256.0, y0 = Y[0] / 256.0;
    const double d1x = (X[1] - X[0]) / 256.0, d1y = (Y[1] - Y[0]) / 256.0;
    const double d2x = (X[2] - X[0]) / 256.0, d2y = (Y[2] - Y[0]) / 256.0;
    const double inv = 65536.0 / static_cast<double>(area);
    const double ox = static_cast<double>(xmin) - x0, oy = static_cast<double>(ymin) - y0;
    struct Plane {
        double at, dx, dy;
    };
    auto plane = [&](float c0, float c1, float c2) {
        double e1 = static_cast<double>(c1) - c0, e2 = static_cast<double>(c2) - c0;
        Plane p;
        p.dx = (e1 * d2y - e2 * d1y) * inv;
        p.dy = (e2 * d1x - e1 * d2x) * inv;
        p.at = c0 + p.dx * ox + p.dy * oy;
        return p;
    };
    const Plane pr = plane(v[0]->r, v[1]->r, v[2]->r);
    const Plane pg = plane(v[0]->g, v[1]->g, v[2]->g);
    const Plane pb = plane(v[0]->b, v[1]->b, v[2]->b);
    int64_t rowR = ToFixed(pr.at), rowG = ToFixed(pg.at), rowB = ToFixed(pb.at);
    const int32_t stepR = ToFixed(pr.dx), stepG = ToFixed(pg.dx), stepB = ToFixed(pb.dx);
    const int32_t downR = ToFixed(pr.dy), downG = ToFixed(pg.dy), downB = ToFixed(pb.dy);
    const int32_t hiR = (K == PixelKind::XRGB8888 ? 255 : 31) << 16;
    const int32_t hiG = (K == PixelKind::XRGB8888 ? 255 : 63) << 16;
    const int32_t bias = (K == PixelKind::XRGB8888 || !Dither) ? 0x8000 : 0;
    Plane pz{0, 0, 0};
    if constexpr (Z != PixelKind::None) pz = plane(v[0]->z, v[1]->z, v[2]->z);

    uint8_t* row = st.bits + static_cast<size_t>(ymin) * st.pitch;
    for (int64_t y = ymin; y <= ymax; ++y, row += st.pitch) {
        int64_t kl = 0, kr = width - 1;
        bool empty = false;
        for (int i = 0; i < nf; ++i) {
            empty |= flatE[i] < 0;
            flatE[i] += flatB[i];
        }
        for (int i = 0; i < nl; ++i) {
            Edge& ed = left[i];
            double q = static_cast<double>(ed.e) * ed.inv;
            q = q < -2.0 ? -2.0 : (q > qmax ? qmax : q);
            int64_t k = static_cast<int64_t>(q + 2.0) - 2;
            k += ed.e + ed.a * k < 0;  // first pixel on the inside
            kl = k > kl ? k : kl;
            ed.e += ed.b;
        }
        for (int i = 0; i < nr; ++i) {
            Edge& ed = right[i];
            double q = static_cast<double>(ed.e) * ed.inv;
            q = q < -2.0 ? -2.0 : (q > qmax ? qmax : q);
            int64_t k = static_cast<int64_t>(q + 2.0) - 2;
            k += ed.e + ed.a * (k + 1) >= 0;  // last pixel on the inside
            kr = k < kr ? k : kr;
            ed.e += ed.b;
        }
        if (!empty && kl <= kr) {
            const int xl = static_cast<int>(xmin + kl);
            const int n = static_cast<int>(kr - kl + 1);
            if constexpr (kRasterStats) {
                ++g_rasterStats.spans;
                g_rasterStats.pixels += n;
            }
            Span s;
            ClampSpan(rowR + kl * stepR, stepR, n, hiR, bias, s.r, s.dr);
            ClampSpan(rowG + kl * stepG, stepG, n, hiG, bias, s.g, s.dg);
            ClampSpan(rowB + kl * stepB, stepB, n, hiR, bias, s.b, s.db);
            if constexpr (Z == PixelKind::None) {
                ColourSpan<K, Dither>(row, xl, n, static_cast<int>(y), s);
            } else {
                double dyr = static_cast<double>(y - ymin);
                s.z = static_cast<float>(pz.at + pz.dx * static_cast<double>(kl) + pz.dy * dyr);
                s.dz = static_cast<float>(pz.dx);
                DepthSpan<K, Dither, Z>(st, row, xl, n, static_cast<int>(y), s);
            }
        }
        rowR += downR;
        rowG += downG;
        rowB += downB;
    }
}

template <PixelKind K, bool Dither>
TriangleFn ForDepth(PixelKind z) {
    switch (z) {
        case PixelKind::Z16: return &DrawTriangleT<K, Dither, PixelKind::Z16>;
        case PixelKind::Z24:
        case PixelKind::Z32: return &DrawTriangleT<K, Dither, PixelKind::Z32>;
        default: return &DrawTriangleT<K, Dither, PixelKind::None>;
    }
}

}  // namespace

TriangleFn SelectTriangleFn(const RasterState& st) {
    if (st.kind == PixelKind::XRGB8888) return ForDepth<PixelKind::XRGB8888, false>(st.zkind);
    if (st.dither) return ForDepth<PixelKind::RGB565, true>(st.zkind);
    return ForDepth<PixelKind::RGB565, false>(st.zkind);
}

}  // namespace directx
