// DrawPrimitive and DrawIndexedPrimitive: the fixed-function pipeline of the
// software device (transform, classify, light, clip, rasterise); the passes
// are described in device.h.
//
// Clipping is homogeneous, against -w <= x <= w, -w <= y <= w, 0 <= z <= w,
// and only for triangles that cross the volume; a crossing edge is always
// cut from its inside end, so two triangles sharing the edge get the same new
// vertex and no crack. Triangles with a coordinate that is not finite are
// dropped whole. Pre-transformed (XYZRHW) vertices are clipped the same way
// against the scissor rectangle widened by one pixel. Whatever comes out of
// clipping is clamped to within a pixel of the viewport before it reaches
// the rasteriser, so huge or degenerate input costs at most the viewport's
// area and never writes outside it.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "directx/device/device.h"
#include "directx/device/pipeline.h"
#include "directx/software/software_pipeline.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace directx {

namespace {

enum : uint8_t {
    kOutLeft = 1,
    kOutRight = 2,
    kOutBottom = 4,
    kOutTop = 8,
    kOutNear = 16,
    kOutFar = 32,
    kNonFinite = 128,
};

}  // namespace


namespace {

inline bool Finite(float v) { return std::fabs(v) <= FLT_MAX; }

inline void Load3(const uint8_t* p, float* out) { std::memcpy(out, p, 12); }

inline D3DCOLOR LoadColour(const uint8_t* p) {
    D3DCOLOR c;
    std::memcpy(&c, p, 4);
    return c;
}

struct Rgb {
    float r, g, b;
};

inline Rgb ColourOf(D3DCOLOR c) {
    return {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f};
}

inline float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

bool Affine(const D3DMATRIX& m) { return m._14 == 0.0f && m._24 == 0.0f && m._34 == 0.0f && m._44 == 1.0f; }

bool Orthonormal(const D3DMATRIX& m) {
    const float r[3][3] = {{m._11, m._12, m._13}, {m._21, m._22, m._23}, {m._31, m._32, m._33}};
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) {
            float d = r[i][0] * r[j][0] + r[i][1] * r[j][1] + r[i][2] * r[j][2];
            if (std::fabs(d - (i == j ? 1.0f : 0.0f)) > 1e-5f) return false;
        }
    return true;
}

// Model space coordinates of a camera-space point under a rigid world*view.
inline void ToModel(const D3DMATRIX& m, const float* c, float* o) {
    float x = c[0] - m._41, y = c[1] - m._42, z = c[2] - m._43;
    o[0] = x * m._11 + y * m._12 + z * m._13;
    o[1] = x * m._21 + y * m._22 + z * m._23;
    o[2] = x * m._31 + y * m._32 + z * m._33;
}

inline void ToModelVector(const D3DMATRIX& m, const float* c, float* o) {
    o[0] = c[0] * m._11 + c[1] * m._12 + c[2] * m._13;
    o[1] = c[0] * m._21 + c[1] * m._22 + c[2] * m._23;
    o[2] = c[0] * m._31 + c[1] * m._32 + c[2] * m._33;
}


struct ClipVertex {
    float x, y, z, w;
    float r, g, b;
};

constexpr int kMaxClip = 16;

// Signed distance of v to clip plane p (>= 0 inside). Screen mode uses the
// widened scissor rectangle and the first four planes only.
inline float PlaneDistance(int p, const ClipVertex& v, bool screen, const float* bounds) {
    if (screen) {
        switch (p) {
            case 0: return v.x - bounds[0];
            case 1: return bounds[1] - v.x;
            case 2: return v.y - bounds[2];
            default: return bounds[3] - v.y;
        }
    }
    switch (p) {
        case 0: return v.w + v.x;
        case 1: return v.w - v.x;
        case 2: return v.w + v.y;
        case 3: return v.w - v.y;
        case 4: return v.z;
        default: return v.w - v.z;
    }
}

inline ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t,
            a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Clips a polygon in place against the planes in `planes`; returns the new
// vertex count (0 when nothing is left or the arithmetic broke down).
int ClipPolygon(ClipVertex* poly, int n, uint8_t planes, bool screen, const float* bounds) {
    ClipVertex tmp[kMaxClip];
    for (int p = 0; p < 6 && n >= 3; ++p) {
        if (!(planes & (1u << p))) continue;
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const ClipVertex& a = poly[i];
            const ClipVertex& b = poly[i + 1 == n ? 0 : i + 1];
            float da = PlaneDistance(p, a, screen, bounds), db = PlaneDistance(p, b, screen, bounds);
            bool ina = da >= 0.0f, inb = db >= 0.0f;
            if (ina && m < kMaxClip) tmp[m++] = a;
            if (ina != inb && m < kMaxClip) {
                float t = ina ? da / (da - db) : db / (db - da);
                if (!(t >= 0.0f && t <= 1.0f)) return 0;
                tmp[m++] = ina ? Lerp(a, b, t) : Lerp(b, a, t);
            }
        }
        n = m;
        std::memcpy(poly, tmp, sizeof(ClipVertex) * n);
    }
    return n >= 3 ? n : 0;
}

struct Viewport {
    float x0, y0, hw, hh, minZ, zRange;
    float lo[2], hi[2];  // clamp box for projected vertices
};

// Viewport mapping of a clip-space point, w > 0.
inline void ToScreen(const Viewport& v, float x, float y, float z, float w, float* s) {
    float iw = 1.0f / w;
    s[0] = v.x0 + x * iw * v.hw;
    s[1] = v.y0 - y * iw * v.hh;
    s[2] = v.minZ + z * iw * v.zRange;
}

// A finite screen point into a raster record, clamped to the clamp box.
inline void Place(const Viewport& v, const float* s, RasterVertex& o) {
    o.sx = Snap(s[0] < v.lo[0] ? v.lo[0] : (s[0] > v.hi[0] ? v.hi[0] : s[0]));
    o.sy = Snap(s[1] < v.lo[1] ? v.lo[1] : (s[1] > v.hi[1] ? v.hi[1] : s[1]));
    o.z = s[2];
}

inline bool Project(const Viewport& v, const ClipVertex& c, RasterVertex* o) {
    if (!(c.w > 1e-30f)) return false;
    float s[3];
    ToScreen(v, c.x, c.y, c.z, c.w, s);
    if (!Finite(s[0]) || !Finite(s[1]) || !Finite(s[2])) return false;
    Place(v, s, *o);
    o->r = c.r;
    o->g = c.g;
    o->b = c.b;
    return true;
}



// Outside bits from the sign tests x < -w, y < -w, z < 0 (bits 0-2 of the
// first index) and x > w, y > w, z > w (of the second).
constexpr uint8_t kBelowCodes[8] = {0,         kOutLeft,           kOutBottom,           kOutLeft | kOutBottom,
                                    kOutNear,  kOutLeft | kOutNear, kOutBottom | kOutNear,
                                    kOutLeft | kOutBottom | kOutNear};
constexpr uint8_t kAboveCodes[8] = {0,        kOutRight,           kOutTop,           kOutRight | kOutTop,
                                    kOutFar,  kOutRight | kOutFar, kOutTop | kOutFar, kOutRight | kOutTop | kOutFar};

// Snapped screen position and depth of a vertex inside the clip volume.
inline void ProjectInside(const Viewport& vp, float x, float y, float z, float w, RasterVertex& rec) {
    float s[3];
    ToScreen(vp, x, y, z, w, s);
    Place(vp, s, rec);
}

#if defined(__SSE2__)
// Snap of two lanes, in lanes 0-1: int64(d * 256 + 0.5 + 2^32) - 2^32 is
// floor(u) with u the sum less 2^32 (exact), taken as truncation corrected
// where it rounded up.
inline __m128i Snap2(__m128d d) {
    const __m128d k256 = _mm_set1_pd(256.0), half = _mm_set1_pd(0.5), k2p32 = _mm_set1_pd(4294967296.0);
    const __m128d u = _mm_sub_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(d, k256), half), k2p32), k2p32);
    const __m128i tr = _mm_cvttpd_epi32(u);
    const __m128i up = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpgt_pd(_mm_cvtepi32_pd(tr), u)), _MM_SHUFFLE(3, 3, 2, 0));
    return _mm_add_epi32(tr, up);
}
#endif

// Pass 1 for untransformed vertices: clip position, outside code, and for a
// vertex inside its snapped screen position and depth. Returns the codes
// or'ed together.
unsigned TransformVertices(const D3DMATRIX& m, const Viewport& vp, const uint8_t* verts, int stride, int n,
                       ClipPos* clip, RasterVertex* rec, uint8_t* code, uint8_t* used) {
    unsigned codes = 0;
#if defined(__SSE2__)
    const __m128 r1 = _mm_loadu_ps(&m._11), r2 = _mm_loadu_ps(&m._21), r3 = _mm_loadu_ps(&m._31),
                 r4 = _mm_loadu_ps(&m._41);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)), fmax = _mm_set1_ps(FLT_MAX);
    const __m128 signW = _mm_castsi128_ps(_mm_set_epi32(0, 0, static_cast<int>(0x80000000u), static_cast<int>(0x80000000u)));
    // ToScreen and Place four lanes wide: y0 - a is y0 + (-a) exactly, the
    // clamp max(min(s, hi), lo) picks what Place's comparisons pick (lo < hi;
    // depth is left alone), and Snap's sum goes through the same doubles.
    const __m128 base = _mm_setr_ps(vp.x0, vp.y0, vp.minZ, 0.0f), scale = _mm_setr_ps(vp.hw, -vp.hh, vp.zRange, 0.0f);
    const __m128 clampLo = _mm_setr_ps(vp.lo[0], vp.lo[1], -INFINITY, -INFINITY);
    const __m128 clampHi = _mm_setr_ps(vp.hi[0], vp.hi[1], INFINITY, INFINITY);
    int i = 0;
    {
        // Four vertices at a time, one per lane, with every lane doing the
        // one-vertex loop's operations. Each position is read as 16 bytes,
        // which stay inside the buffer unless a 12-byte vertex is the last.
        // Every lane is projected and clamped (outside ones too: their
        // records are never read), and a record is written as 16 bytes, the
        // last landing on its red, which pass 3 writes for every used vertex.
        const __m128 m11 = _mm_set1_ps(m._11), m21 = _mm_set1_ps(m._21), m31 = _mm_set1_ps(m._31), m41 = _mm_set1_ps(m._41);
        const __m128 m12 = _mm_set1_ps(m._12), m22 = _mm_set1_ps(m._22), m32 = _mm_set1_ps(m._32), m42 = _mm_set1_ps(m._42);
        const __m128 m13 = _mm_set1_ps(m._13), m23 = _mm_set1_ps(m._23), m33 = _mm_set1_ps(m._33), m43 = _mm_set1_ps(m._43);
        const __m128 m14 = _mm_set1_ps(m._14), m24 = _mm_set1_ps(m._24), m34 = _mm_set1_ps(m._34), m44 = _mm_set1_ps(m._44);
        const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u))), fzero = _mm_setzero_ps();
        const __m128 one = _mm_set1_ps(1.0f), tiny = _mm_set1_ps(1e-30f);
        const __m128 x0 = _mm_set1_ps(vp.x0), y0 = _mm_set1_ps(vp.y0), z0 = _mm_set1_ps(vp.minZ);
        const __m128 hw = _mm_set1_ps(vp.hw), hh = _mm_set1_ps(-vp.hh), zr = _mm_set1_ps(vp.zRange);
        const __m128 lox = _mm_set1_ps(vp.lo[0]), loy = _mm_set1_ps(vp.lo[1]);
        const __m128 hix = _mm_set1_ps(vp.hi[0]), hiy = _mm_set1_ps(vp.hi[1]);
        const __m128i bit[6] = {_mm_set1_epi32(kOutLeft), _mm_set1_epi32(kOutRight), _mm_set1_epi32(kOutBottom),
                                _mm_set1_epi32(kOutTop),  _mm_set1_epi32(kOutNear),  _mm_set1_epi32(kOutFar)};
        const __m128i nonFinite = _mm_set1_epi32(kNonFinite), izero = _mm_setzero_si128();
        auto snap = [](__m128 f) {  // Snap of four lanes
            return _mm_unpacklo_epi64(Snap2(_mm_cvtps_pd(f)), Snap2(_mm_cvtps_pd(_mm_movehl_ps(f, f))));
        };
        __m128i all = izero;
        for (; i + 4 <= n && (stride >= 16 || i + 4 < n); i += 4) {
            const uint8_t* q = verts + static_cast<size_t>(i) * stride;
            __m128 X = _mm_loadu_ps(reinterpret_cast<const float*>(q));
            __m128 Y = _mm_loadu_ps(reinterpret_cast<const float*>(q + stride));
            __m128 Z = _mm_loadu_ps(reinterpret_cast<const float*>(q + 2 * stride));
            __m128 junk = _mm_loadu_ps(reinterpret_cast<const float*>(q + 3 * stride));
            _MM_TRANSPOSE4_PS(X, Y, Z, junk);
            auto row = [&](__m128 a, __m128 b, __m128 c, __m128 d) {
                return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(X, a), _mm_mul_ps(Y, b)), _mm_mul_ps(Z, c)), d);
            };
            const __m128 cx = row(m11, m21, m31, m41), cy = row(m12, m22, m32, m42), cz = row(m13, m23, m33, m43),
                         cw = row(m14, m24, m34, m44);
            __m128 o0 = cx, o1 = cy, o2 = cz, o3 = cw;
            _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
            _mm_storeu_ps(&clip[i].x, o0);
            _mm_storeu_ps(&clip[i + 1].x, o1);
            _mm_storeu_ps(&clip[i + 2].x, o2);
            _mm_storeu_ps(&clip[i + 3].x, o3);
            const __m128 finite = _mm_and_ps(
                _mm_and_ps(_mm_cmple_ps(_mm_and_ps(cx, absMask), fmax), _mm_cmple_ps(_mm_and_ps(cy, absMask), fmax)),
                _mm_and_ps(_mm_cmple_ps(_mm_and_ps(cz, absMask), fmax), _mm_cmple_ps(_mm_and_ps(cw, absMask), fmax)));
            const __m128 nw = _mm_xor_ps(cw, sign);
            auto out = [&](__m128 test, int b) { return _mm_and_si128(_mm_castps_si128(test), bit[b]); };
            __m128i c = _mm_or_si128(
                _mm_or_si128(_mm_or_si128(out(_mm_cmplt_ps(cx, nw), 0), out(_mm_cmpgt_ps(cx, cw), 1)),
                             _mm_or_si128(out(_mm_cmplt_ps(cy, nw), 2), out(_mm_cmpgt_ps(cy, cw), 3))),
                _mm_or_si128(out(_mm_cmplt_ps(cz, fzero), 4), out(_mm_cmpgt_ps(cz, cw), 5)));
            // Not finite, or inside with w not usable: kNonFinite alone.
            const __m128i bad = _mm_or_si128(
                _mm_castps_si128(_mm_andnot_ps(finite, _mm_castsi128_ps(_mm_cmpeq_epi32(izero, izero)))),
                _mm_andnot_si128(_mm_castps_si128(_mm_cmpgt_ps(cw, tiny)), _mm_cmpeq_epi32(c, izero)));
            c = _mm_or_si128(_mm_andnot_si128(bad, c), _mm_and_si128(bad, nonFinite));
            all = _mm_or_si128(all, c);
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(c, c), c);
            const uint32_t four = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes)), none = 0;
            std::memcpy(code + i, &four, 4);
            std::memcpy(used + i, &none, 4);
            const __m128 iw = _mm_div_ps(one, cw);
            const __m128 sx = _mm_max_ps(_mm_min_ps(_mm_add_ps(x0, _mm_mul_ps(_mm_mul_ps(cx, iw), hw)), hix), lox);
            const __m128 sy = _mm_max_ps(_mm_min_ps(_mm_add_ps(y0, _mm_mul_ps(_mm_mul_ps(cy, iw), hh)), hiy), loy);
            const __m128i sz = _mm_castps_si128(_mm_add_ps(z0, _mm_mul_ps(_mm_mul_ps(cz, iw), zr)));
            const __m128i SX = snap(sx), SY = snap(sy);
            const __m128i lo = _mm_unpacklo_epi32(SX, SY), hi = _mm_unpackhi_epi32(SX, SY);
            const __m128i zlo = _mm_unpacklo_epi32(sz, sz), zhi = _mm_unpackhi_epi32(sz, sz);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&rec[i].sx), _mm_unpacklo_epi64(lo, zlo));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&rec[i + 1].sx), _mm_unpackhi_epi64(lo, zlo));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&rec[i + 2].sx), _mm_unpacklo_epi64(hi, zhi));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&rec[i + 3].sx), _mm_unpackhi_epi64(hi, zhi));
        }
        all = _mm_or_si128(all, _mm_shuffle_epi32(all, _MM_SHUFFLE(1, 0, 3, 2)));
        all = _mm_or_si128(all, _mm_shuffle_epi32(all, _MM_SHUFFLE(2, 3, 0, 1)));
        codes = static_cast<unsigned>(_mm_cvtsi128_si32(all));
    }
    for (; i < n; ++i) {
        float p[3];
        Load3(verts + static_cast<size_t>(i) * stride, p);
        // Per component the scalar order: ((p0 m1j + p1 m2j) + p2 m3j) + m4j.
        const __m128 v = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p[0]), r1), _mm_mul_ps(_mm_set1_ps(p[1]), r2)),
                       _mm_mul_ps(_mm_set1_ps(p[2]), r3)),
            r4);
        _mm_storeu_ps(&clip[i].x, v);
        used[i] = 0;
        if (_mm_movemask_ps(_mm_cmple_ps(_mm_and_ps(v, absMask), fmax)) != 0xF) {
            code[i] = kNonFinite;
            codes |= kNonFinite;
            continue;
        }
        const __m128 w = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
        // (-w, -w, 0, 0) below, (w, w, w, w) above; lane 3 compares w with itself.
        const __m128 low = _mm_and_ps(_mm_xor_ps(w, signW), _mm_castsi128_ps(_mm_set_epi32(0, 0, -1, -1)));
        const int below = _mm_movemask_ps(_mm_cmplt_ps(v, low)) & 7;
        const int above = _mm_movemask_ps(_mm_cmpgt_ps(v, w)) & 7;
        uint8_t c = kBelowCodes[below] | kAboveCodes[above];
        const float wf = _mm_cvtss_f32(w);
        if (c == 0 && !(wf > 1e-30f)) c = kNonFinite;
        code[i] = c;
        codes |= c;
        if (c != 0) continue;
        const __m128 t = _mm_mul_ps(v, _mm_set1_ps(1.0f / wf));
        const __m128 sc = _mm_max_ps(_mm_min_ps(_mm_add_ps(base, _mm_mul_ps(t, scale)), clampHi), clampLo);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&rec[i].sx), Snap2(_mm_cvtps_pd(sc)));
        rec[i].z = _mm_cvtss_f32(_mm_movehl_ps(sc, sc));
    }
#else
    for (int i = 0; i < n; ++i) {
        float p[3];
        Load3(verts + static_cast<size_t>(i) * stride, p);
        float x = p[0] * m._11 + p[1] * m._21 + p[2] * m._31 + m._41;
        float y = p[0] * m._12 + p[1] * m._22 + p[2] * m._32 + m._42;
        float z = p[0] * m._13 + p[1] * m._23 + p[2] * m._33 + m._43;
        float w = p[0] * m._14 + p[1] * m._24 + p[2] * m._34 + m._44;
        clip[i] = {x, y, z, w};
        used[i] = 0;
        if (!(Finite(x) && Finite(y) && Finite(z) && Finite(w))) {
            code[i] = kNonFinite;
            codes |= kNonFinite;
            continue;
        }
        uint8_t c = kBelowCodes[(x < -w) | (y < -w) << 1 | (z < 0.0f) << 2] |
                    kAboveCodes[(x > w) | (y > w) << 1 | (z > w) << 2];
        if (c == 0 && !(w > 1e-30f)) c = kNonFinite;
        code[i] = c;
        codes |= c;
        if (c == 0) ProjectInside(vp, x, y, z, w, rec[i]);
    }
#endif
    return codes;
}



// For every cached light (count padded to 4): its lighting-space position
// and, from the draw's bounding sphere, the least distance dmin and the
// attenuation denominator a0 + a1 dmin + a2 dmin^2 there (in double). The
// SSE2 loop does the scalar loop's operations in its order.
//
// Also `plain`: whether the light, if simple, sees every vertex of the draw
// (all inside the box lo..hi) within its range and with a denominator
// a1 d^2 that is positive and finite in float. The box bounds each vertex's
// distance far closer than the sphere does (a flat floor under the lights
// has its sphere around the lights but its box below them). The margins
// cover the rounding of these float sums and of the vertex's own d^2 (a few
// units in the last place each) many times; NaN fails every test.
//
// And `most`: with matD and matA the material's largest diffuse and ambient
// channels, the largest share (peakD matD + peakA matA) / den a point light
// with positive attenuation factors can add, in the encoding LightTable
// describes.
void LightDistances(LightTable& t, int count, bool modelSpace, const D3DMATRIX& m, const float* centre,
                    float radius, const float* lo, const float* hi, float matD, float matA) {
    int a = 0;
#if defined(__SSE2__)
    const __m128 m11 = _mm_set1_ps(m._11), m12 = _mm_set1_ps(m._12), m13 = _mm_set1_ps(m._13);
    const __m128 m21 = _mm_set1_ps(m._21), m22 = _mm_set1_ps(m._22), m23 = _mm_set1_ps(m._23);
    const __m128 m31 = _mm_set1_ps(m._31), m32 = _mm_set1_ps(m._32), m33 = _mm_set1_ps(m._33);
    const __m128 m41 = _mm_set1_ps(m._41), m42 = _mm_set1_ps(m._42), m43 = _mm_set1_ps(m._43);
    const __m128 ox = _mm_set1_ps(centre[0]), oy = _mm_set1_ps(centre[1]), oz = _mm_set1_ps(centre[2]);
    const __m128d r = _mm_set1_pd(radius), zero = _mm_setzero_pd();
    const __m128 lox = _mm_set1_ps(lo[0]), loy = _mm_set1_ps(lo[1]), loz = _mm_set1_ps(lo[2]);
    const __m128 hix = _mm_set1_ps(hi[0]), hiy = _mm_set1_ps(hi[1]), hiz = _mm_set1_ps(hi[2]);
    const __m128 fzero = _mm_setzero_ps(), absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 tiny = _mm_set1_ps(1e-30f), huge = _mm_set1_ps(1e38f);
    const __m128 vmatD = _mm_set1_ps(matD), vmatA = _mm_set1_ps(matA);
    const __m128d negZero = _mm_set1_pd(-0.0), inf = _mm_set1_pd(INFINITY);
    for (; a < count; a += 4) {
        __m128 x = _mm_loadu_ps(&t.cx[a]), y = _mm_loadu_ps(&t.cy[a]), z = _mm_loadu_ps(&t.cz[a]);
        if (modelSpace) {
            const __m128 u = _mm_sub_ps(x, m41), v = _mm_sub_ps(y, m42), w = _mm_sub_ps(z, m43);
            x = _mm_add_ps(_mm_add_ps(_mm_mul_ps(u, m11), _mm_mul_ps(v, m12)), _mm_mul_ps(w, m13));
            y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(u, m21), _mm_mul_ps(v, m22)), _mm_mul_ps(w, m23));
            z = _mm_add_ps(_mm_add_ps(_mm_mul_ps(u, m31), _mm_mul_ps(v, m32)), _mm_mul_ps(w, m33));
        }
        _mm_storeu_ps(&t.px[a], x);
        _mm_storeu_ps(&t.py[a], y);
        _mm_storeu_ps(&t.pz[a], z);
        const __m128 dx = _mm_sub_ps(x, ox), dy = _mm_sub_ps(y, oy), dz = _mm_sub_ps(z, oz);
        const __m128 a0 = _mm_loadu_ps(&t.a0[a]), a1 = _mm_loadu_ps(&t.a1[a]), a2 = _mm_loadu_ps(&t.a2[a]);
        // The scalar order: float products and sum, then the double quotient.
        const __m128 peaks = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(&t.peakD[a]), vmatD), _mm_mul_ps(_mm_loadu_ps(&t.peakA[a]), vmatA));
        for (int h = 0; h < 2; ++h) {
            auto wide = [h](__m128 f) { return _mm_cvtps_pd(h ? _mm_movehl_ps(f, f) : f); };
            const __m128d ex = wide(dx), ey = wide(dy), ez = wide(dz);
            const __m128d d2 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(ex, ex), _mm_mul_pd(ey, ey)), _mm_mul_pd(ez, ez));
            const __m128d dmin = _mm_max_pd(_mm_sub_pd(_mm_sqrt_pd(d2), r), zero);
            const __m128d den = _mm_add_pd(_mm_add_pd(wide(a0), _mm_mul_pd(wide(a1), dmin)),
                                           _mm_mul_pd(_mm_mul_pd(wide(a2), dmin), dmin));
            _mm_storeu_pd(&t.dmin[a + 2 * h], dmin);
            _mm_storeu_pd(&t.den[a + 2 * h], den);
            const __m128d share = _mm_div_pd(wide(peaks), den);
            const __m128d ok = _mm_and_pd(_mm_cmpgt_pd(den, zero),
                                          _mm_castsi128_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&t.attPositive[a + 2 * h]))));
            const __m128d far = _mm_cmpgt_pd(dmin, _mm_loadu_pd(&t.reach[a + 2 * h]));
            const __m128d most = _mm_or_pd(_mm_and_pd(ok, share), _mm_andnot_pd(ok, inf));
            _mm_storeu_pd(&t.most[a + 2 * h], _mm_or_pd(_mm_and_pd(far, negZero), _mm_andnot_pd(far, most)));
        }
        // Per axis the gap to the box (NaN kept: max_ps answers its second
        // operand when either is NaN) and the reach to its far side.
        auto axis = [&](__m128 p, __m128 l, __m128 u, __m128& near2, __m128& far2) {
            const __m128 gap = _mm_max_ps(fzero, _mm_max_ps(_mm_sub_ps(p, u), _mm_sub_ps(l, p)));
            const __m128 reach = _mm_max_ps(_mm_and_ps(_mm_sub_ps(p, l), absMask), _mm_and_ps(_mm_sub_ps(p, u), absMask));
            near2 = _mm_add_ps(near2, _mm_mul_ps(gap, gap));
            far2 = _mm_add_ps(far2, _mm_mul_ps(reach, reach));
        };
        __m128 near2 = fzero, far2 = fzero;
        axis(x, lox, hix, near2, far2);
        axis(y, loy, hiy, near2, far2);
        axis(z, loz, hiz, near2, far2);
        const __m128 near = _mm_mul_ps(near2, _mm_set1_ps(0.999f)), far = _mm_mul_ps(far2, _mm_set1_ps(1.001f));
        const __m128 ok = _mm_and_ps(
            _mm_and_ps(_mm_cmpgt_ps(near, tiny), _mm_cmpgt_ps(_mm_mul_ps(a1, near), tiny)),
            _mm_and_ps(_mm_cmplt_ps(_mm_mul_ps(a1, far), huge), _mm_cmplt_ps(far, _mm_loadu_ps(&t.d2Max[a]))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&t.plain[a]),
                         _mm_and_si128(_mm_castps_si128(ok), _mm_loadu_si128(reinterpret_cast<const __m128i*>(&t.simple[a]))));
    }
#endif
    for (; a < count; ++a) {
        const float c[3] = {t.cx[a], t.cy[a], t.cz[a]};
        float pos[3] = {c[0], c[1], c[2]};
        if (modelSpace) ToModel(m, c, pos);
        t.px[a] = pos[0];
        t.py[a] = pos[1];
        t.pz[a] = pos[2];
        const double dx = pos[0] - centre[0], dy = pos[1] - centre[1], dz = pos[2] - centre[2];
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz) - radius;
        const double dmin = d > 0.0 ? d : 0.0;
        t.dmin[a] = dmin;
        t.den[a] = static_cast<double>(t.a0[a]) + static_cast<double>(t.a1[a]) * dmin +
                   static_cast<double>(t.a2[a]) * dmin * dmin;
        float near2 = 0.0f, far2 = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float below = lo[k] - pos[k], above = pos[k] - hi[k];
            const float gap = below > 0.0f ? below : (above > 0.0f ? above : 0.0f);
            const float reach = std::max(std::fabs(pos[k] - lo[k]), std::fabs(pos[k] - hi[k]));
            near2 += gap * gap;
            far2 += reach * reach;
        }
        const float near = near2 * 0.999f, far = far2 * 1.001f;
        t.plain[a] = t.simple[a] && near > 1e-30f && t.a1[a] * near > 1e-30f && t.a1[a] * far < 1e38f && far < t.d2Max[a]
                         ? -1
                         : 0;
        const double share = static_cast<double>(t.peakD[a] * matD + t.peakA[a] * matA) / t.den[a];
        t.most[a] = dmin > t.reach[a] ? -0.0 : (t.den[a] > 0.0 && t.attPositive[a] ? share : INFINITY);
    }
}


// The box around the first n lighting-space positions (n a multiple of 4);
// false when one of them is NaN (which the comparisons would skip).
bool BoundingBox(const LightScratch& ls, int n, float* lo, float* hi) {
    const float* p[3] = {ls.px.data(), ls.py.data(), ls.pz.data()};
    bool nan = false;
    for (int c = 0; c < 3; ++c) {
        float l = p[c][0], h = l;
        int k = 0;
#if defined(__SSE2__)
        __m128 vl = _mm_set1_ps(l), vh = vl, odd = _mm_setzero_ps();
        for (; k + 4 <= n; k += 4) {
            const __m128 v = _mm_loadu_ps(p[c] + k);
            vl = _mm_min_ps(vl, v);
            vh = _mm_max_ps(vh, v);
            odd = _mm_or_ps(odd, _mm_cmpunord_ps(v, v));
        }
        nan |= _mm_movemask_ps(odd) != 0;
        float bl[4], bh[4];
        _mm_storeu_ps(bl, vl);
        _mm_storeu_ps(bh, vh);
        for (int j = 0; j < 4; ++j) l = std::min(l, bl[j]), h = std::max(h, bh[j]);
#endif
        for (; k < n; ++k) l = std::min(l, p[c][k]), h = std::max(h, p[c][k]), nan |= p[c][k] != p[c][k];
        lo[c] = l;
        hi[c] = h;
    }
    return !nan;
}

// Lit colours in target units for a material without vertex colours,
// written over the diffuse sums (n a multiple of 4). The SSE2 clamp
// max(v, 0) then min(, 1) equals Clamp01, NaN included.
void UniformColours(LightScratch& ls, int n, Rgb me, Rgb ma, Rgb md, Rgb ga, float unitR, float unitG) {
    int k = 0;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    auto channel = [&](float* d, const float* a, float e, float am, float dm, float g, float unit) {
        const __m128 v = _mm_add_ps(
            _mm_add_ps(_mm_set1_ps(e), _mm_mul_ps(_mm_set1_ps(am), _mm_add_ps(_mm_set1_ps(g), _mm_loadu_ps(a)))),
            _mm_mul_ps(_mm_set1_ps(dm), _mm_loadu_ps(d)));
        _mm_storeu_ps(d, _mm_mul_ps(_mm_min_ps(_mm_max_ps(v, zero), one), _mm_set1_ps(unit)));
    };
    for (; k + 4 <= n; k += 4) {
        channel(&ls.sdr[k], &ls.sar[k], me.r, ma.r, md.r, ga.r, unitR);
        channel(&ls.sdg[k], &ls.sag[k], me.g, ma.g, md.g, ga.g, unitG);
        channel(&ls.sdb[k], &ls.sab[k], me.b, ma.b, md.b, ga.b, unitR);
    }
#endif
    for (; k < n; ++k) {
        ls.sdr[k] = Clamp01(me.r + ma.r * (ga.r + ls.sar[k]) + md.r * ls.sdr[k]) * unitR;
        ls.sdg[k] = Clamp01(me.g + ma.g * (ga.g + ls.sag[k]) + md.g * ls.sdg[k]) * unitG;
        ls.sdb[k] = Clamp01(me.b + ma.b * (ga.b + ls.sab[k]) + md.b * ls.sdb[k]) * unitR;
    }
}

// The corners of triangle t of each primitive layout.
struct ListCorners {
    const WORD* ix;
    void operator()(DWORD t, int* i) const {
        i[0] = ix[3 * t];
        i[1] = ix[3 * t + 1];
        i[2] = ix[3 * t + 2];
    }
};
struct ListCornersPlain {
    void operator()(DWORD t, int* i) const {
        i[0] = static_cast<int>(3 * t);
        i[1] = static_cast<int>(3 * t + 1);
        i[2] = static_cast<int>(3 * t + 2);
    }
};
struct OtherCorners {  // strips and fans, indexed or not
    const WORD* ix;
    bool strip;
    int At(DWORD k) const { return ix ? ix[k] : static_cast<int>(k); }
    void operator()(DWORD t, int* i) const {
        if (strip) {
            i[0] = At(t + (t & 1));
            i[1] = At(t + 1 - (t & 1));
        } else {
            i[0] = At(0);
            i[1] = At(t + 1);
        }
        i[2] = At(t + 2);
    }
};

// 0: dropped (not finite, outside, culled or degenerate); 1: inside;
// 2: crosses the volume. The cull test is Culled() with the mode decided
// by the caller: keep an inside triangle when area * sign > 0, or, with
// no culling (sign 0), when the area is not zero.
inline int Classify(const int* i, const uint8_t* code, const RasterVertex* rec, int64_t sign) {
    const uint8_t c0 = code[i[0]], c1 = code[i[1]], c2 = code[i[2]];
    const uint8_t any = c0 | c1 | c2;
    if (any == 0) {
        const RasterVertex &a = rec[i[0]], &b = rec[i[1]], &c = rec[i[2]];
        const int64_t area = SnappedArea(a.sx, a.sy, b.sx, b.sy, c.sx, c.sy);
        return (sign == 0 ? area != 0 : area * sign > 0) ? 1 : 0;
    }
    if ((any & kNonFinite) || (c0 & c1 & c2)) return 0;
    return 2;
}

inline int64_t CullSign(DWORD cull) { return cull == D3DCULL_CCW ? 1 : (cull == D3DCULL_CW ? -1 : 0); }

// Whether a snapped triangle's area has the sign MarkTriangles keeps. In
// SSE2 the two products of SnappedArea are compared in double: positions lie
// within a pixel of the target (stale ones too, and those are ignored), so
// the 32-bit differences cannot wrap and their products are exact.
template <int Sign>
inline uint8_t Faces(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
#if defined(__SSE2__)
    const __m128i pa = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&a.sx));
    const __m128i pb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&b.sx));
    const __m128i pc = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c.sx));
    // (bx - ax, by - ay, cx - ax, cy - ay)
    const __m128i d = _mm_sub_epi32(_mm_unpacklo_epi64(pb, pc), _mm_unpacklo_epi64(pa, pa));
    // ((bx - ax) (cy - ay), (by - ay) (cx - ax)): area > 0 when the first is larger.
    const __m128d p = _mm_mul_pd(_mm_cvtepi32_pd(d), _mm_cvtepi32_pd(_mm_shuffle_epi32(d, _MM_SHUFFLE(1, 0, 2, 3))));
    const __m128d q = _mm_unpackhi_pd(p, p);
    if constexpr (Sign > 0) return static_cast<uint8_t>(_mm_comigt_sd(p, q));
    if constexpr (Sign < 0) return static_cast<uint8_t>(_mm_comilt_sd(p, q));
    return static_cast<uint8_t>(_mm_comineq_sd(p, q));
#else
    const int64_t area = SnappedArea(a.sx, a.sy, b.sx, b.sy, c.sx, c.sy);
    return Sign > 0 ? area > 0 : (Sign < 0 ? area < 0 : area != 0);
#endif
}

// Pass 2: classifies every triangle, marks the vertices the survivors use
// and, when Keep, lists the survivors. The cull test (Sign: 1 keeps an area
// > 0, -1 one < 0, 0 any but zero) is branch-free, since which triangles
// survive culling is not predictable; a vertex outside, rare and coherent
// across neighbouring triangles, takes a branch, and with Inside (no vertex
// of the draw outside, as with most small meshes) nothing looks at the codes.
// A plain function with its output pointer in a local: the marks are byte
// stores, which may alias anything reachable. The area of a triangle with a
// vertex outside is computed from stale records and ignored.
template <int Sign, bool Keep, bool Inside, class Corners>
size_t MarkTriangles(Corners corners, DWORD triCount, const uint8_t* code, const RasterVertex* rec, uint8_t* used,
                     KeptTriangle* kept) {
    KeptTriangle* out = kept;  // a pointer, not a count: one register less
    for (DWORD t = 0; t < triCount; ++t) {
        int i[3];
        corners(t, i);
        uint8_t keep = Faces<Sign>(rec[i[0]], rec[i[1]], rec[i[2]]);
        uint16_t crosses = 0;
        if constexpr (!Inside) {
            const unsigned c0 = code[i[0]], c1 = code[i[1]], c2 = code[i[2]];
            const unsigned any = c0 | c1 | c2;
            if (any != 0) {
                crosses = ((any & kNonFinite) == 0) & ((c0 & c1 & c2) == 0);
                keep = static_cast<uint8_t>(crosses);
            }
        }
        if constexpr (Keep) {
            *out = {static_cast<uint16_t>(i[0]), static_cast<uint16_t>(i[1]), static_cast<uint16_t>(i[2]), crosses};
            out += keep;
        }
        used[i[0]] |= keep;
        used[i[1]] |= keep;
        used[i[2]] |= keep;
    }
    return static_cast<size_t>(out - kept);
}

// The marked vertices in index order; returns how many.
int ListUsed(const uint8_t* used, int n, int32_t* list) {
    int count = 0;
    for (int v = 0; v < n; ++v) {
        list[count] = v;
        count += used[v];
    }
    return count;
}

}  // namespace

HRESULT SoftwareDraw(DeviceState& d, const DrawCall& c) {
    const D3DPRIMITIVETYPE type = c.type;
    const Fvf& fvf = c.fvf;
    const uint8_t* verts = c.verts;
    const WORD* indices = c.indices;
    const DWORD vertCount = c.vertCount, indexCount = c.indexCount, flags = c.flags;
    const int n = static_cast<int>(vertCount);
    const DWORD triCount = type == D3DPT_TRIANGLELIST ? indexCount / 3 : indexCount - 2;

    DrawScratch& s = *d.scratch;
    const DWORD* rs = d.renderStates;

    // Rasteriser state: the d.viewport inside the current d.target.
    RasterState st;
    st.bits = d.target->bits;
    st.pitch = d.target->pitch;
    st.kind = d.target->kind;
    st.clipX0 = std::min<int>(static_cast<int>(d.viewport.dwX), d.target->width);
    st.clipY0 = std::min<int>(static_cast<int>(d.viewport.dwY), d.target->height);
    st.clipX1 = std::min<int64_t>(static_cast<int64_t>(d.viewport.dwX) + d.viewport.dwWidth, d.target->width);
    st.clipY1 = std::min<int64_t>(static_cast<int64_t>(d.viewport.dwY) + d.viewport.dwHeight, d.target->height);
    if (st.clipX0 >= st.clipX1 || st.clipY0 >= st.clipY1) return D3D_OK;
    if (rs[D3DRENDERSTATE_ZENABLE] != D3DZB_FALSE && d.depth && !d.depth->Dead() && !d.depth->lost && d.depth->bits &&
        d.depth->width >= st.clipX1 && d.depth->height >= st.clipY1) {
        st.zbits = d.depth->bits;
        st.zpitch = d.depth->pitch;
        st.zkind = d.depth->kind;
        st.zmax = d.depth->format.dwZBitMask ? d.depth->format.dwZBitMask : 0xFFFF;
        st.zwrite = rs[D3DRENDERSTATE_ZWRITEENABLE] != FALSE;
        st.zfunc = rs[D3DRENDERSTATE_ZFUNC];
    }
    st.dither = rs[D3DRENDERSTATE_DITHERENABLE] != FALSE && d.target->kind == PixelKind::RGB565;
    st.cull = rs[D3DRENDERSTATE_CULLMODE];
    const TriangleFn drawTriangle = TriangleFnFor(d, st);
    const float unitR = d.target->kind == PixelKind::RGB565 ? 31.0f : 255.0f;
    const float unitG = d.target->kind == PixelKind::RGB565 ? 63.0f : 255.0f;
    const bool flat = rs[D3DRENDERSTATE_SHADEMODE] == D3DSHADE_FLAT;

    Viewport vp;
    vp.hw = d.viewport.dwWidth * 0.5f;
    vp.hh = d.viewport.dwHeight * 0.5f;
    vp.x0 = static_cast<float>(d.viewport.dwX) + vp.hw;
    vp.y0 = static_cast<float>(d.viewport.dwY) + vp.hh;
    vp.minZ = d.viewport.dvMinZ;
    vp.zRange = d.viewport.dvMaxZ - d.viewport.dvMinZ;
    vp.lo[0] = static_cast<float>(st.clipX0) - 1.0f;
    vp.lo[1] = static_cast<float>(st.clipY0) - 1.0f;
    vp.hi[0] = static_cast<float>(st.clipX1) + 1.0f;
    vp.hi[1] = static_cast<float>(st.clipY1) + 1.0f;
    const float bounds[4] = {vp.lo[0], vp.hi[0], vp.lo[1], vp.hi[1]};

    // Pass 1: transform and classify. A vertex inside gets its raster record
    // (position and d.depth; colour in pass 3).
    ClipPos* const clip = s.clip.data();
    RasterVertex* const rec = s.raster.data();
    uint8_t* const code = s.code.data();
    uint8_t* const used = s.used.data();
    const D3DMATRIX worldView = Mul(d.transforms[D3DTRANSFORMSTATE_WORLD], d.transforms[D3DTRANSFORMSTATE_VIEW]);
    unsigned codes = 0;  // every vertex's outside code or'ed
    if (!fvf.rhw) {
        const D3DMATRIX m = Mul(worldView, d.transforms[D3DTRANSFORMSTATE_PROJECTION]);
        codes = TransformVertices(m, vp, verts, fvf.stride, n, clip, rec, code, used);
    } else {
        for (int i = 0; i < n; ++i) {
            float p[4];
            std::memcpy(p, verts + static_cast<size_t>(i) * fvf.stride, 16);
            clip[i] = {p[0], p[1], p[2], 1.0f};
            uint8_t c = 0;
            if (!(Finite(p[0]) && Finite(p[1]) && Finite(p[2]))) {
                c = kNonFinite;
            } else {
                c |= p[0] < bounds[0] ? kOutLeft : 0;
                c |= p[0] > bounds[1] ? kOutRight : 0;
                c |= p[1] < bounds[2] ? kOutBottom : 0;
                c |= p[1] > bounds[3] ? kOutTop : 0;
            }
            code[i] = c;
            codes |= c;
            used[i] = 0;
            if (c == 0) {
                rec[i].sx = Snap(p[0]);
                rec[i].sy = Snap(p[1]);
                rec[i].z = p[2];
            }
        }
    }

    // Pass 2: which vertices do surviving triangles use?
    const int64_t sign = CullSign(st.cull);
    int32_t* const list = s.light.list.data();
    const bool keepList = triCount <= s.kept.size();
    KeptTriangle* const kept = keepList ? s.kept.data() : nullptr;
    const OtherCorners other{indices, type == D3DPT_TRIANGLESTRIP};
    auto mark = [&](auto corners) {
        auto bySign = [&](auto keepTag, auto insideTag) {
            constexpr bool k = decltype(keepTag)::value, in = decltype(insideTag)::value;
            if (sign > 0) return MarkTriangles<1, k, in>(corners, triCount, code, rec, used, kept);
            if (sign < 0) return MarkTriangles<-1, k, in>(corners, triCount, code, rec, used, kept);
            return MarkTriangles<0, k, in>(corners, triCount, code, rec, used, kept);
        };
        if (!keepList) return bySign(std::false_type{}, std::false_type{});
        return codes == 0 ? bySign(std::true_type{}, std::true_type{}) : bySign(std::true_type{}, std::false_type{});
    };
    size_t keptCount;
    if (type != D3DPT_TRIANGLELIST)
        keptCount = mark(other);
    else if (indices)
        keptCount = mark(ListCorners{indices});
    else
        keptCount = mark(ListCornersPlain{});
    const int usedCount = ListUsed(used, n, list);
    if (usedCount == 0) return D3D_OK;

    // Pass 3: colours of the used vertices.
    const bool lit = !fvf.rhw && fvf.normal && rs[D3DRENDERSTATE_LIGHTING] != FALSE && !(flags & D3DDP_DONOTLIGHT);
    if (lit) {
        LightScratch& ls = s.light;
        const D3DMATRIX& view = d.transforms[D3DTRANSFORMSTATE_VIEW];
        const D3DMATRIX& wv = worldView;
        const bool modelSpace = Affine(wv) && Affine(view) && Orthonormal(wv);
        const bool normalize = rs[D3DRENDERSTATE_NORMALIZENORMALS] != FALSE;
        const D3DMATRIX nm = modelSpace ? D3DMATRIX{} : NormalMatrix(wv);
        float *const px = ls.px.data(), *const py = ls.py.data(), *const pz = ls.pz.data();
        float *const nx = ls.nx.data(), *const ny = ls.ny.data(), *const nz = ls.nz.data();
        const size_t stride = static_cast<size_t>(fvf.stride), offNormal = static_cast<size_t>(fvf.offNormal);
        if (modelSpace && !normalize) {  // the vertices' own numbers, copied as they are
            for (int k = 0; k < usedCount; ++k) {
                const uint8_t* v = verts + static_cast<size_t>(list[k]) * stride;
                std::memcpy(px + k, v, 4);
                std::memcpy(py + k, v + 4, 4);
                std::memcpy(pz + k, v + 8, 4);
                std::memcpy(nx + k, v + offNormal, 4);
                std::memcpy(ny + k, v + offNormal + 4, 4);
                std::memcpy(nz + k, v + offNormal + 8, 4);
            }
        } else {
            for (int k = 0; k < usedCount; ++k) {
                const uint8_t* v = verts + static_cast<size_t>(list[k]) * stride;
                float p[3], q[3];
                Load3(v, p);
                Load3(v + offNormal, q);
                if (!modelSpace) {
                    float pc[3], nc[3];
                    Point(wv, p[0], p[1], p[2], pc);
                    Vector(nm, q[0], q[1], q[2], nc);
                    std::memcpy(p, pc, 12);
                    std::memcpy(q, nc, 12);
                }
                if (normalize) Normalize(q);
                px[k] = p[0];
                py[k] = p[1];
                pz[k] = p[2];
                nx[k] = q[0];
                ny[k] = q[1];
                nz[k] = q[2];
            }
        }
        const int padded = (usedCount + kLightLanes - 1) & ~(kLightLanes - 1);
        for (int k = usedCount; k < padded; ++k) {
            ls.px[k] = ls.px[usedCount - 1];
            ls.py[k] = ls.py[usedCount - 1];
            ls.pz[k] = ls.pz[usedCount - 1];
            ls.nx[k] = ls.nx[usedCount - 1];
            ls.ny[k] = ls.ny[usedCount - 1];
            ls.nz[k] = ls.nz[usedCount - 1];
        }
        ls.fresh = true;
        auto largest = [](const D3DCOLORVALUE& c) {
            return std::max({std::fabs(c.r), std::fabs(c.g), std::fabs(c.b)});
        };
        // The active d.lights in camera space, redone only when a light or the
        // view has changed since the last draw.
        if (s.cameraLightGeneration != d.lightGeneration) {
            s.cameraLightGeneration = d.lightGeneration;
            s.cameraLightCount = 0;
            for (int a = 0; a < d.activeLightCount; ++a) {
                const D3DLIGHT7& L = d.lights[d.activeLights[a]].light;
                const D3DCOLORVALUE& ld = L.dcvDiffuse;
                const D3DCOLORVALUE& la = L.dcvAmbient;
                if (ld.r == 0.0f && ld.g == 0.0f && ld.b == 0.0f && la.r == 0.0f && la.g == 0.0f && la.b == 0.0f)
                    continue;
                const int k = s.cameraLightCount++;
                CameraLight& c = s.cameraLights[k];
                c.light = &L;
                Point(view, L.dvPosition.x, L.dvPosition.y, L.dvPosition.z, c.pos);
                Vector(view, L.dvDirection.x, L.dvDirection.y, L.dvDirection.z, c.dir);
                c.peakD = largest(ld);
                c.peakA = largest(la);
                c.reach = L.dvRange * 1.0001 + 1e-3;
                c.attPositive = L.dvAttenuation0 >= 0.0f && L.dvAttenuation1 >= 0.0f && L.dvAttenuation2 >= 0.0f;
                LightTable& t = s.lightTable;
                t.cx[k] = c.pos[0];
                t.cy[k] = c.pos[1];
                t.cz[k] = c.pos[2];
                t.a0[k] = L.dvAttenuation0;
                t.a1[k] = L.dvAttenuation1;
                t.a2[k] = L.dvAttenuation2;
                t.d2Max[k] = -1.0f;
                t.peakD[k] = c.peakD;
                t.peakA[k] = c.peakA;
                t.reach[k] = c.reach;
                t.attPositive[k] = c.attPositive ? -1 : 0;
                t.point[k] = L.dltType == D3DLIGHT_POINT;
                t.simple[k] = 0;
                if (L.dltType == D3DLIGHT_POINT) {
                    c.point = {c.pos[0], c.pos[1], c.pos[2], L.dvRange, L.dvAttenuation0, L.dvAttenuation1,
                               L.dvAttenuation2, ld.r, ld.g, ld.b, la.r, la.g, la.b,
                               la.r != 0.0f || la.g != 0.0f || la.b != 0.0f, false, 0.0f};
                    PreparePointLight(c.point);
                    t.d2Max[k] = c.point.d2Max;
                    t.simple[k] = c.point.simple ? -1 : 0;
                }
            }
        }
        const LightPath path = g_scalarRaster ? LightPath::Scalar : BestLightPath();
        // The draw's bounding sphere in lighting space, to bound what a point
        // light can add to any of its vertices.
        float lo[3], hi[3];
        const bool numbers = BoundingBox(ls, padded, lo, hi);
        const float nan[3] = {NAN, NAN, NAN};  // no light is plain
        const float centre[3] = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
        const float radius = 0.5f * std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                              (hi[2] - lo[2]) * (hi[2] - lo[2]));
        const bool vertexMaterial = rs[D3DRENDERSTATE_COLORVERTEX] != FALSE && (fvf.diffuse || fvf.specular);
        const float matD = vertexMaterial ? std::max(1.0f, largest(d.material.dcvDiffuse)) : largest(d.material.dcvDiffuse);
        const float matA = vertexMaterial ? std::max(1.0f, largest(d.material.dcvAmbient)) : largest(d.material.dcvAmbient);
        // Lights whose largest possible share of a channel, summed over all
        // d.lights left out, stays below half a step of an 8-bit channel are
        // left out: faded d.lights never reach zero (they decay towards
        // subnormals, which are slow as well as invisible).
        constexpr double kInvisible = 1.0 / 512.0;
        double leftOut = 0.0;
        const PointLight* pointBatch[kMaxLights];
        int batched = 0;
        LightTable& table = s.lightTable;
        LightDistances(table, (s.cameraLightCount + 3) & ~3, modelSpace, wv, centre, radius, numbers ? lo : nan,
                       numbers ? hi : nan, matD, matA);
        for (int a = 0; a < s.cameraLightCount; ++a) {
            if (table.point[a]) {
                // Out of range (most -0) or faint enough: left out.
                const double most = table.most[a];
                if (leftOut + most < kInvisible) {
                    leftOut += most;
                    continue;
                }
                PointLight& p = s.cameraLights[a].point;
                p.x = table.px[a];  // this draw's lighting space
                p.y = table.py[a];
                p.z = table.pz[a];
                p.plain = table.plain[a] != 0;
                pointBatch[batched++] = &p;
            } else {
                CameraLight& c = s.cameraLights[a];
                const D3DLIGHT7& L = *c.light;
                const D3DCOLORVALUE& ld = L.dcvDiffuse;
                const D3DCOLORVALUE& la = L.dcvAmbient;
                const float pos[3] = {table.px[a], table.py[a], table.pz[a]};
                // Sums stay in light order: the point d.lights before this one go first.
                AccumulatePointLights(pointBatch, batched, padded, ls, path);
                batched = 0;
                float dir[3] = {c.dir[0], c.dir[1], c.dir[2]};
                if (modelSpace) ToModelVector(wv, c.dir, dir);
                Normalize(dir);
                SpotLight sl{};
                sl.directional = L.dltType == D3DLIGHT_DIRECTIONAL;
                sl.x = pos[0];
                sl.y = pos[1];
                sl.z = pos[2];
                sl.dx = dir[0];
                sl.dy = dir[1];
                sl.dz = dir[2];
                sl.range = L.dvRange;
                sl.a0 = L.dvAttenuation0;
                sl.a1 = L.dvAttenuation1;
                sl.a2 = L.dvAttenuation2;
                sl.cosHalfTheta = std::cos(L.dvTheta * 0.5f);
                sl.cosHalfPhi = std::cos(L.dvPhi * 0.5f);
                sl.falloff = L.dvFalloff;
                sl.dr = ld.r;
                sl.dg = ld.g;
                sl.db = ld.b;
                sl.ar = la.r;
                sl.ag = la.g;
                sl.ab = la.b;
                AccumulateSpotLight(sl, usedCount, ls);
            }
        }
        AccumulatePointLights(pointBatch, batched, padded, ls, path);
        if (ls.fresh) ls.Zero(padded);
        // Material colours, from the vertex where the states and format say so.
        const bool colourVertex = rs[D3DRENDERSTATE_COLORVERTEX] != FALSE;
        auto source = [&](D3DRENDERSTATETYPE state, const D3DCOLORVALUE& m, int& off) {
            off = -1;
            if (colourVertex) {
                if (rs[state] == D3DMCS_COLOR1 && fvf.diffuse) off = fvf.offDiffuse;
                if (rs[state] == D3DMCS_COLOR2 && fvf.specular) off = fvf.offSpecular;
            }
            return Rgb{m.r, m.g, m.b};
        };
        int offD, offA, offE;
        const Rgb md = source(D3DRENDERSTATE_DIFFUSEMATERIALSOURCE, d.material.dcvDiffuse, offD);
        const Rgb ma = source(D3DRENDERSTATE_AMBIENTMATERIALSOURCE, d.material.dcvAmbient, offA);
        const Rgb me = source(D3DRENDERSTATE_EMISSIVEMATERIALSOURCE, d.material.dcvEmissive, offE);
        const Rgb ga = ColourOf(rs[D3DRENDERSTATE_AMBIENT]);
        if (offD < 0 && offA < 0 && offE < 0) {
            UniformColours(ls, padded, me, ma, md, ga, unitR, unitG);
            for (int k = 0; k < usedCount; ++k) {
                RasterVertex& r = rec[list[k]];
                r.r = ls.sdr[k];
                r.g = ls.sdg[k];
                r.b = ls.sdb[k];
            }
        } else {
            for (int k = 0; k < usedCount; ++k) {
                const int i = list[k];
                const uint8_t* v = verts + static_cast<size_t>(i) * fvf.stride;
                Rgb cd = offD < 0 ? md : ColourOf(LoadColour(v + offD));
                Rgb ca = offA < 0 ? ma : ColourOf(LoadColour(v + offA));
                Rgb ce = offE < 0 ? me : ColourOf(LoadColour(v + offE));
                RasterVertex& r = rec[i];
                r.r = Clamp01(ce.r + ca.r * (ga.r + ls.sar[k]) + cd.r * ls.sdr[k]) * unitR;
                r.g = Clamp01(ce.g + ca.g * (ga.g + ls.sag[k]) + cd.g * ls.sdg[k]) * unitG;
                r.b = Clamp01(ce.b + ca.b * (ga.b + ls.sab[k]) + cd.b * ls.sdb[k]) * unitR;
            }
        }
    } else {
        for (int k = 0; k < usedCount; ++k) {
            const int i = list[k];
            Rgb c{1.0f, 1.0f, 1.0f};
            if (fvf.diffuse) c = ColourOf(LoadColour(verts + static_cast<size_t>(i) * fvf.stride + fvf.offDiffuse));
            rec[i].r = c.r * unitR;
            rec[i].g = c.g * unitG;
            rec[i].b = c.b * unitR;
        }
    }

    // Pass 4: rasterise. A triangle inside hands its three records over as
    // they are (flat shading copies them to give all the first's colour).
    auto inside = [&](int i0, int i1, int i2) {
        if (!flat) return drawTriangle(st, rec[i0], rec[i1], rec[i2]);
        RasterVertex b = rec[i1], c = rec[i2];
        b.r = c.r = rec[i0].r;
        b.g = c.g = rec[i0].g;
        b.b = c.b = rec[i0].b;
        drawTriangle(st, rec[i0], b, c);
    };
    auto crossing = [&](int i0, int i1, int i2) {
        const int i[3] = {i0, i1, i2};
        ClipVertex poly[kMaxClip];
        for (int k = 0; k < 3; ++k) {
            const ClipPos& p = clip[i[k]];
            const RasterVertex& c = rec[flat ? i0 : i[k]];
            poly[k] = {p.x, p.y, p.z, p.w, c.r, c.g, c.b};
        }
        int m = ClipPolygon(poly, 3, code[i0] | code[i1] | code[i2], fvf.rhw, bounds);
        if (m < 3) return;
        RasterVertex rv[kMaxClip];
        bool ok = true;
        for (int k = 0; k < m && ok; ++k) {
            if (fvf.rhw) {
                const ClipVertex& c = poly[k];
                ok = Finite(c.x) && Finite(c.y) && Finite(c.z);
                rv[k] = {Snap(std::clamp(c.x, vp.lo[0], vp.hi[0])), Snap(std::clamp(c.y, vp.lo[1], vp.hi[1])), c.z, c.r,
                         c.g, c.b};
            } else {
                ok = Project(vp, poly[k], &rv[k]);
            }
        }
        if (!ok) return;
        for (int k = 1; k + 1 < m; ++k) drawTriangle(st, rv[0], rv[k], rv[k + 1]);
    };
    if (keepList) {
        for (size_t k = 0; k < keptCount; ++k) {
            const KeptTriangle& t = kept[k];
            if (t.crosses)
                crossing(t.i0, t.i1, t.i2);
            else
                inside(t.i0, t.i1, t.i2);
        }
        return D3D_OK;
    }
    for (DWORD t = 0; t < triCount; ++t) {
        int i[3];
        if (type != D3DPT_TRIANGLELIST)
            other(t, i);
        else if (indices)
            ListCorners{indices}(t, i);
        else
            ListCornersPlain{}(t, i);
        const int k = Classify(i, code, rec, sign);
        if (k == 1)
            inside(i[0], i[1], i[2]);
        else if (k == 2)
            crossing(i[0], i[1], i[2]);
    }
    return D3D_OK;
}

}  // namespace directx
