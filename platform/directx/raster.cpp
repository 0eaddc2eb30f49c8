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

namespace directx {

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

template <PixelKind K, bool Dither>
void ColourSpan(uint8_t* row, int xl, int n, int y, const Span& s) {
    if constexpr (K == PixelKind::XRGB8888) {
        uint32_t* p = reinterpret_cast<uint32_t*>(row) + xl;
        for (int k = 0; k < n; ++k) p[k] = PackPixel<K>(s.r + k * s.dr, s.g + k * s.dg, s.b + k * s.db);
    } else if constexpr (!Dither) {
        uint16_t* p = reinterpret_cast<uint16_t*>(row) + xl;
        for (int k = 0; k < n; ++k)
            p[k] = static_cast<uint16_t>(PackPixel<K>(s.r + k * s.dr, s.g + k * s.dg, s.b + k * s.db));
    } else {
        uint16_t* p = reinterpret_cast<uint16_t*>(row) + xl;
        const int32_t* t = kDither.row[y & 3] + (xl & 3);
        int k = 0;
        for (; k + 4 <= n; k += 4)
            for (int j = 0; j < 4; ++j) {
                int32_t d = t[j];
                int kk = k + j;
                p[kk] = static_cast<uint16_t>(
                    PackPixel<K>(s.r + kk * s.dr + d, s.g + kk * s.dg + d, s.b + kk * s.db + d));
            }
        for (; k < n; ++k) {
            int32_t d = t[k & 3];
            p[k] = static_cast<uint16_t>(PackPixel<K>(s.r + k * s.dr + d, s.g + k * s.dg + d, s.b + k * s.db + d));
        }
    }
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

struct Channel {
    double at0, dx, dy;  // value at (x0, y0) and gradients, in 16.16 units
    int32_t step, hi;
};

// Starting value and step of a channel on a span of n pixels from (x, y),
// with both ends clamped to [0, hi].
inline void StartChannel(const Channel& c, double ox, double oy, int n, int32_t bias, int32_t& start,
                         int32_t& step) {
    double v = c.at0 + c.dx * ox + c.dy * oy;
    double e = v + static_cast<double>(c.step) * (n - 1);
    double hi = c.hi;
    step = c.step;
    if (v >= 0.0 && v <= hi && e >= 0.0 && e <= hi) {
        start = static_cast<int32_t>(v) + bias;
        return;
    }
    v = v > 0.0 ? (v < hi ? v : hi) : 0.0;
    e = e > 0.0 ? (e < hi ? e : hi) : 0.0;
    int32_t s = static_cast<int32_t>(v), t = static_cast<int32_t>(e);
    step = n > 1 ? (t - s) / (n - 1) : 0;
    start = s + bias;
}

template <PixelKind K, bool Dither, PixelKind Z>
void DrawTriangleT(const RasterState& st, const RasterVertex& va, const RasterVertex& vb, const RasterVertex& vc) {
    const RasterVertex* v[3] = {&va, &vb, &vc};
    int32_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = Snap(v[i]->x);
        Y[i] = Snap(v[i]->y);
    }
    int64_t area = SnappedArea(X[0], Y[0], X[1], Y[1], X[2], Y[2]);
    if (Culled(st.cull, area)) return;
    if (area < 0) {
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        area = -area;
    }
    int64_t xmin = std::max<int64_t>(CeilDiv256(std::min({X[0], X[1], X[2]})), st.clipX0);
    int64_t xmax = std::min<int64_t>(FloorDiv256(std::max({X[0], X[1], X[2]})), st.clipX1 - 1);
    int64_t ymin = std::max<int64_t>(CeilDiv256(std::min({Y[0], Y[1], Y[2]})), st.clipY0);
    int64_t ymax = std::min<int64_t>(FloorDiv256(std::max({Y[0], Y[1], Y[2]})), st.clipY1 - 1);
    if (xmin > xmax || ymin > ymax) return;
    const int64_t width = xmax - xmin + 1;

    int64_t A[3], B[3], E[3];
    double invA[3];
    for (int i = 0; i < 3; ++i) {
        int j = i == 2 ? 0 : i + 1;
        int64_t dx = X[j] - X[i], dy = Y[j] - Y[i];
        bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        A[i] = -dy * 256;
        B[i] = dx * 256;
        E[i] = dx * (ymin * 256 - Y[i]) - dy * (xmin * 256 - X[i]) - (topLeft ? 0 : 1);
        invA[i] = A[i] != 0 ? 1.0 / static_cast<double>(A[i]) : 0.0;
    }

    // Attribute planes from the snapped corners.
    const double x0 = X[0] / 256.0, y0 = Y[0] / 256.0;
    const double d1x = (X[1] - X[0]) / 256.0, d1y = (Y[1] - Y[0]) / 256.0;
    const double d2x = (X[2] - X[0]) / 256.0, d2y = (Y[2] - Y[0]) / 256.0;
    const double det = static_cast<double>(area) / 65536.0;
    auto plane = [&](float c0, float c1, float c2, double scale, int32_t hi) {
        Channel ch;
        double e1 = (static_cast<double>(c1) - c0) * scale, e2 = (static_cast<double>(c2) - c0) * scale;
        ch.at0 = static_cast<double>(c0) * scale;
        ch.dx = (e1 * d2y - e2 * d1y) / det;
        ch.dy = (e2 * d1x - e1 * d2x) / det;
        double s = std::clamp(ch.dx, -2147483647.0, 2147483647.0);
        ch.step = static_cast<int32_t>(std::nearbyint(s));
        ch.hi = hi;
        return ch;
    };
    const int32_t hiR = (K == PixelKind::XRGB8888 ? 255 : 31) << 16;
    const int32_t hiG = (K == PixelKind::XRGB8888 ? 255 : 63) << 16;
    const int32_t bias = (K == PixelKind::XRGB8888 || !Dither) ? 0x8000 : 0;
    Channel cr = plane(v[0]->r, v[1]->r, v[2]->r, 65536.0, hiR);
    Channel cg = plane(v[0]->g, v[1]->g, v[2]->g, 65536.0, hiG);
    Channel cb = plane(v[0]->b, v[1]->b, v[2]->b, 65536.0, hiR);
    double zat0 = 0, zdx = 0, zdy = 0;
    if constexpr (Z != PixelKind::None) {
        Channel cz = plane(v[0]->z, v[1]->z, v[2]->z, 1.0, 1);
        zat0 = cz.at0;
        zdx = cz.dx;
        zdy = cz.dy;
    }

    uint8_t* row = st.bits + static_cast<size_t>(ymin) * st.pitch;
    for (int64_t y = ymin; y <= ymax; ++y, row += st.pitch) {
        int64_t kl = 0, kr = width - 1;
        for (int i = 0; i < 3 && kl <= kr; ++i) {
            const int64_t e = E[i], a = A[i];
            if (a > 0) {
                if (e < 0) {
                    double est = static_cast<double>(-e) * invA[i];
                    int64_t k = est < static_cast<double>(width) ? static_cast<int64_t>(est) : width;
                    while (k < width && e + a * k < 0) ++k;
                    while (k > 0 && e + a * (k - 1) >= 0) --k;
                    kl = std::max(kl, k);
                }
            } else if (a < 0) {
                if (e < 0) {
                    kr = -1;
                } else {
                    double est = static_cast<double>(e) * -invA[i];
                    int64_t k = est < static_cast<double>(width) ? static_cast<int64_t>(est) : width - 1;
                    while (k >= 0 && e + a * k < 0) --k;
                    while (k + 1 < width && e + a * (k + 1) >= 0) ++k;
                    kr = std::min(kr, k);
                }
            } else if (e < 0) {
                kr = -1;
            }
        }
        for (int i = 0; i < 3; ++i) E[i] += B[i];
        if (kl > kr) continue;
        const int xl = static_cast<int>(xmin + kl);
        const int n = static_cast<int>(kr - kl + 1);
        const double ox = xl - x0, oy = static_cast<double>(y) - y0;
        Span s;
        StartChannel(cr, ox, oy, n, bias, s.r, s.dr);
        StartChannel(cg, ox, oy, n, bias, s.g, s.dg);
        StartChannel(cb, ox, oy, n, bias, s.b, s.db);
        if constexpr (Z == PixelKind::None) {
            ColourSpan<K, Dither>(row, xl, n, static_cast<int>(y), s);
        } else {
            s.z = static_cast<float>(zat0 + zdx * ox + zdy * oy);
            s.dz = static_cast<float>(zdx);
            DepthSpan<K, Dither, Z>(st, row, xl, n, static_cast<int>(y), s);
        }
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
