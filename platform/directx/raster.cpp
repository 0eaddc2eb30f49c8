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
bool g_scalarRaster = false;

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

// ToFixed for values known to be well inside the int32 range.
// Rounds half away from zero like ToFixed, without a branch on the sign
// (gradient signs are random, so that branch mispredicts).
inline int32_t RoundFixed(double v) {
    v = v * 65536.0;
    return static_cast<int32_t>(v + std::copysign(0.5, v));
}

// The small-triangle path (see raster.h). Lane k of a block is column
// bx + k; a row is covered in blocks of 8 from bx, which is moved left when
// the last block would run past the row's memory (the column mask keeps
// the lanes outside [xmin, xmax] untouched either way).
constexpr int kSmallExtent = 64 << kSubPixelBits;
constexpr double kMaxGradient = 128.0;  // channel steps per pixel
constexpr double kMaxStart = 8192.0;    // channel steps at the block origin

struct Dither12 {
    int32_t row[4][12];  // threshold of column (x & 3) + k, k < 12
    Dither12() {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 12; ++x) row[y][x] = (2 * kBayer[y][x & 3] + 1) * 2048;
    }
};
const Dither12 kDither12;

template <PixelKind K>
inline uint32_t SmallPixel(int32_t r, int32_t g, int32_t b) {
    constexpr int32_t hiR = K == PixelKind::XRGB8888 ? 255 : 31, hiG = K == PixelKind::XRGB8888 ? 255 : 63;
    r >>= 16;
    g >>= 16;
    b >>= 16;
    r = r < 0 ? 0 : (r > hiR ? hiR : r);
    g = g < 0 ? 0 : (g > hiG ? hiG : g);
    b = b < 0 ? 0 : (b > hiR ? hiR : b);
    if constexpr (K == PixelKind::XRGB8888)
        return static_cast<uint32_t>((r << 16) | (g << 8) | b);
    else
        return static_cast<uint32_t>((r << 11) | (g << 5) | b);
}

template <PixelKind K, bool Dither, bool Simd>
bool SmallTriangle(const RasterState& st, const RasterVertex* const* v, const int32_t* X, const int32_t* Y,
                   int64_t area, int xmin, int xmax, int ymin, int ymax) {
    const int32_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
    const int32_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    if (maxX - minX > kSmallExtent || maxY - minY > kSmallExtent) return false;
    if constexpr (kRasterStats) ++g_rasterStats.spans;
    using PT = std::conditional_t<K == PixelKind::XRGB8888, uint32_t, uint16_t>;
    const int rowPixels = st.pitch / static_cast<int>(sizeof(PT));
    // Blocks on 8-pixel boundaries: a block written by one triangle and read
    // back by its neighbour is then the same aligned 16 bytes, which the
    // store buffer forwards; a partly overlapping one would stall.
    int bx = xmin & ~7;
    const int blocks = ((xmax - bx) >> 3) + 1;
    if (bx + 8 * blocks > rowPixels) bx = rowPixels - 8 * blocks;
    if (bx < 0) return false;

    // Colour planes at the block origin (bx, ymin), in channel units.
    const double x0 = X[0] / 256.0, y0 = Y[0] / 256.0;
    const double d1x = (X[1] - X[0]) / 256.0, d1y = (Y[1] - Y[0]) / 256.0;
    const double d2x = (X[2] - X[0]) / 256.0, d2y = (Y[2] - Y[0]) / 256.0;
    const double inv = 65536.0 / static_cast<double>(area);  // area is in 1/256-pixel units squared
    const double ox = static_cast<double>(bx) - x0, oy = static_cast<double>(ymin) - y0;
    int32_t c0[3], cdx[3], cdy[3];
    for (int c = 0; c < 3; ++c) {
        const float a = c == 0 ? v[0]->r : (c == 1 ? v[0]->g : v[0]->b);
        const float b = c == 0 ? v[1]->r : (c == 1 ? v[1]->g : v[1]->b);
        const float d = c == 0 ? v[2]->r : (c == 1 ? v[2]->g : v[2]->b);
        const double e1 = static_cast<double>(b) - a, e2 = static_cast<double>(d) - a;
        const double gx = (e1 * d2y - e2 * d1y) * inv, gy = (e2 * d1x - e1 * d2x) * inv;
        const double at = a + gx * ox + gy * oy;
        if (!(std::fabs(gx) <= kMaxGradient && std::fabs(gy) <= kMaxGradient && std::fabs(at) <= kMaxStart))
            return false;  // a sliver with steep colours: the general path clamps per span
        // Within the bounds just checked ToFixed cannot saturate.
        c0[c] = RoundFixed(at);
        cdx[c] = RoundFixed(gx);
        cdy[c] = RoundFixed(gy);
    }
    const int32_t bias = (K == PixelKind::XRGB8888 || !Dither) ? 0x8000 : 0;
    for (int c = 0; c < 3; ++c) c0[c] += bias;

    // Edge functions at the origin's pixel centre, >= 0 inside (top-left
    // rule as a bias), stepped by ea per column and eb per row.
    int32_t e[3], ea[3], eb[3];
    for (int i = 0; i < 3; ++i) {
        const int j = i == 2 ? 0 : i + 1;
        const int32_t dx = X[j] - X[i], dy = Y[j] - Y[i];
        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        e[i] = dx * (ymin * 256 - Y[i]) - dy * (bx * 256 - X[i]) - (topLeft ? 0 : 1);
        ea[i] = -dy * 256;
        eb[i] = dx * 256;
    }

    uint8_t* rowBits = st.bits + static_cast<size_t>(ymin) * st.pitch;
#if defined(__SSE2__)
    if constexpr (Simd) {
        // Lanes {0, d, 2d, 3d} by shifts and adds (the same wrapping
        // products as the scalar loop's k * d).
        auto ramp = [](int32_t d) {
            const __m128i v = _mm_set1_epi32(d);
            return _mm_add_epi32(_mm_add_epi32(_mm_slli_si128(v, 4), _mm_slli_si128(v, 8)), _mm_slli_si128(v, 12));
        };
        // Row-start vectors, stepped per row by the broadcast row steps.
        __m128i rowE[3], rowC[3], e4[3], e8[3], c4[3], c8[3], eDown[3], cDown[3];
        for (int i = 0; i < 3; ++i) {
            const __m128i ve = _mm_set1_epi32(ea[i]), vc = _mm_set1_epi32(cdx[i]);
            rowE[i] = _mm_add_epi32(_mm_set1_epi32(e[i]), ramp(ea[i]));
            rowC[i] = _mm_add_epi32(_mm_set1_epi32(c0[i]), ramp(cdx[i]));
            e4[i] = _mm_slli_epi32(ve, 2);
            e8[i] = _mm_slli_epi32(ve, 3);
            c4[i] = _mm_slli_epi32(vc, 2);
            c8[i] = _mm_slli_epi32(vc, 3);
            eDown[i] = _mm_set1_epi32(eb[i]);
            cDown[i] = _mm_set1_epi32(cdy[i]);
        }
        // Column masks per block (at most 9: the extent is 64 pixels and bx
        // at most 7 left of xmin), so a block tests its columns with one AND.
        __m128i colMask[9];
        if (blocks > 9) return false;
        {
            const __m128i first = _mm_set1_epi16(static_cast<short>(xmin - bx - 1));
            const __m128i last = _mm_set1_epi16(static_cast<short>(xmax - bx + 1));
            __m128i col = _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0);
            for (int k = 0; k < blocks; ++k, col = _mm_add_epi16(col, _mm_set1_epi16(8)))
                colMask[k] = _mm_and_si128(_mm_cmpgt_epi16(col, first), _mm_cmplt_epi16(col, last));
        }
        const __m128i minus1 = _mm_set1_epi16(-1), zero = _mm_setzero_si128();
        const __m128i hiR = _mm_set1_epi16(K == PixelKind::XRGB8888 ? 255 : 31);
        const __m128i hiG = _mm_set1_epi16(K == PixelKind::XRGB8888 ? 255 : 63);
        for (int y = ymin; y <= ymax; ++y, rowBits += st.pitch) {
            __m128i dLo = zero, dHi = zero;
            if constexpr (Dither) {
                const int32_t* t = kDither12.row[y & 3] + (bx & 3);
                dLo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
                dHi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 4));
            }
            // Colours of the low four lanes; the high four are c4 further.
            const __m128i hR = _mm_add_epi32(c4[0], dHi), hG = _mm_add_epi32(c4[1], dHi), hB = _mm_add_epi32(c4[2], dHi);
            __m128i E0 = rowE[0], E1 = rowE[1], E2 = rowE[2];
            __m128i R = rowC[0], G = rowC[1], B = rowC[2];
            PT* p = reinterpret_cast<PT*>(rowBits) + bx;
            for (int k = 0; k < blocks; ++k, p += 8) {
                // Signed saturation keeps the sign, so one compare after packing.
                const __m128i orLo = _mm_or_si128(_mm_or_si128(E0, E1), E2);
                const __m128i orHi = _mm_or_si128(_mm_or_si128(_mm_add_epi32(E0, e4[0]), _mm_add_epi32(E1, e4[1])),
                                                  _mm_add_epi32(E2, e4[2]));
                const __m128i in = _mm_and_si128(_mm_cmpgt_epi16(_mm_packs_epi32(orLo, orHi), minus1), colMask[k]);
                if (_mm_movemask_epi8(in)) {
                    const __m128i Rl = _mm_add_epi32(R, dLo), Rh = _mm_add_epi32(R, hR);
                    const __m128i Gl = _mm_add_epi32(G, dLo), Gh = _mm_add_epi32(G, hG);
                    const __m128i Bl = _mm_add_epi32(B, dLo), Bh = _mm_add_epi32(B, hB);
                    __m128i r = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(_mm_srai_epi32(Rl, 16), _mm_srai_epi32(Rh, 16)), zero), hiR);
                    __m128i g = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(_mm_srai_epi32(Gl, 16), _mm_srai_epi32(Gh, 16)), zero), hiG);
                    __m128i b = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(_mm_srai_epi32(Bl, 16), _mm_srai_epi32(Bh, 16)), zero), hiR);
                    if constexpr (K == PixelKind::XRGB8888) {
                        __m128i gb = _mm_or_si128(_mm_slli_epi16(g, 8), b);
                        __m128i lo = _mm_unpacklo_epi16(gb, r), hi = _mm_unpackhi_epi16(gb, r);
                        __m128i mLo = _mm_unpacklo_epi16(in, in), mHi = _mm_unpackhi_epi16(in, in);
                        __m128i* q = reinterpret_cast<__m128i*>(p);
                        __m128i oLo = _mm_loadu_si128(q), oHi = _mm_loadu_si128(q + 1);
                        _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(mLo, lo), _mm_andnot_si128(mLo, oLo)));
                        _mm_storeu_si128(q + 1, _mm_or_si128(_mm_and_si128(mHi, hi), _mm_andnot_si128(mHi, oHi)));
                    } else {
                        __m128i px = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 11), _mm_slli_epi16(g, 5)), b);
                        __m128i* q = reinterpret_cast<__m128i*>(p);
                        __m128i old = _mm_loadu_si128(q);
                        _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(in, px), _mm_andnot_si128(in, old)));
                    }
                }
                E0 = _mm_add_epi32(E0, e8[0]);
                E1 = _mm_add_epi32(E1, e8[1]);
                E2 = _mm_add_epi32(E2, e8[2]);
                R = _mm_add_epi32(R, c8[0]);
                G = _mm_add_epi32(G, c8[1]);
                B = _mm_add_epi32(B, c8[2]);
            }
            for (int i = 0; i < 3; ++i) {
                rowE[i] = _mm_add_epi32(rowE[i], eDown[i]);
                rowC[i] = _mm_add_epi32(rowC[i], cDown[i]);
            }
        }
        return true;
    }
#endif
    for (int y = ymin; y <= ymax; ++y, rowBits += st.pitch) {
        const int32_t* t = kDither12.row[y & 3] + (bx & 3);
        PT* p = reinterpret_cast<PT*>(rowBits) + bx;
        for (int k = 0; k < 8 * blocks; ++k) {
            const int x = bx + k;
            if (x < xmin || x > xmax) continue;
            if ((e[0] + k * ea[0]) < 0 || (e[1] + k * ea[1]) < 0 || (e[2] + k * ea[2]) < 0) continue;
            const int32_t d = Dither ? t[k & 3] : 0;
            p[k] = static_cast<PT>(SmallPixel<K>(c0[0] + k * cdx[0] + d, c0[1] + k * cdx[1] + d, c0[2] + k * cdx[2] + d));
        }
        for (int i = 0; i < 3; ++i) {
            e[i] += eb[i];
            c0[i] += cdy[i];
        }
    }
    return true;
}

template <PixelKind K, bool Dither, PixelKind Z, bool Simd>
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
    if constexpr (Z == PixelKind::None) {
        if (SmallTriangle<K, Dither, Simd>(st, v, X, Y, area, static_cast<int>(xmin), static_cast<int>(xmax),
                                           static_cast<int>(ymin), static_cast<int>(ymax)))
            return;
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

template <PixelKind K, bool Dither, bool Simd>
TriangleFn ForDepth(PixelKind z) {
    switch (z) {
        case PixelKind::Z16: return &DrawTriangleT<K, Dither, PixelKind::Z16, Simd>;
        case PixelKind::Z24:
        case PixelKind::Z32: return &DrawTriangleT<K, Dither, PixelKind::Z32, Simd>;
        default: return &DrawTriangleT<K, Dither, PixelKind::None, Simd>;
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
