// The light loops; see lighting.h for the model and the guards.
#include "directx/software/lighting.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace directx {

namespace {

constexpr float kCap = 1e30f;

// The guarded case: denominator unusable or the vertex at the light.
inline void Guarded(float d, float ndl, float den, float& diffuse, float& att) {
    att = (den > 0.0f && den <= FLT_MAX) ? 1.0f / den : (den > FLT_MAX ? 0.0f : 1.0f);
    float c = d > 0.0f ? ndl / d : 1.0f;
    c = c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f;
    diffuse = c * att;
    diffuse = diffuse < kCap ? diffuse : kCap;
    att = att < kCap ? att : kCap;
}

inline void PointLane(const PointLight& L, LightScratch& s, int i) {
    float dx = L.x - s.px[i], dy = L.y - s.py[i], dz = L.z - s.pz[i];
    float d2 = dx * dx + dy * dy + dz * dz;
    float d = std::sqrt(d2);
    float ndl = s.nx[i] * dx + s.ny[i] * dy + s.nz[i] * dz;
    float den = L.a0 + L.a1 * d + L.a2 * d2;
    float q = d * den;
    if (!(d <= L.range)) return;
    float f, att;
    if (q > 0.0f && q <= FLT_MAX) {
        float m = ndl > 0.0f ? ndl : 0.0f;
        f = m / q;
        f = f < kCap ? f : kCap;
        att = 1.0f / den;
    } else {
        Guarded(d, ndl, den, f, att);
    }
    s.sdr[i] += f * L.dr;
    s.sdg[i] += f * L.dg;
    s.sdb[i] += f * L.db;
    if (L.ambient) {
        s.sar[i] += att * L.ar;
        s.sag[i] += att * L.ag;
        s.sab[i] += att * L.ab;
    }
}

// den = a1 d, so the factor max(N.L, 0) / (d den) is max(N.L, 0) / (a1 d^2).
inline void SimpleLane(const PointLight& L, LightScratch& s, int i) {
    float dx = L.x - s.px[i], dy = L.y - s.py[i], dz = L.z - s.pz[i];
    float d2 = dx * dx + dy * dy + dz * dz;
    float ndl = s.nx[i] * dx + s.ny[i] * dy + s.nz[i] * dz;
    if (!(d2 <= L.d2Max)) return;
    float q = L.a1 * d2;
    float f, att;
    if (q > 0.0f && q <= FLT_MAX) {
        float m = ndl > 0.0f ? ndl : 0.0f;
        f = m / q;
        f = f < kCap ? f : kCap;
    } else {
        float d = std::sqrt(d2);
        Guarded(d, ndl, L.a1 * d, f, att);
    }
    s.sdr[i] += f * L.dr;
    s.sdg[i] += f * L.dg;
    s.sdb[i] += f * L.db;
}

inline void Lane(const PointLight& L, LightScratch& s, int i) {
    if (L.simple)
        SimpleLane(L, s, i);
    else
        PointLane(L, s, i);
}

void ScalarLights(const PointLight* const* lights, int count, int n, LightScratch& s) {
    if (s.fresh) s.Zero(n);
    for (int l = 0; l < count; ++l)
        for (int i = 0; i < n; ++i) Lane(*lights[l], s, i);
}

#if defined(__SSE2__)
struct SseOps {
    using V = __m128;
    static constexpr int W = 4;
    static V Zero() { return _mm_setzero_ps(); }
    static V Set1(float v) { return _mm_set1_ps(v); }
    static V Load(const float* p) { return _mm_loadu_ps(p); }
    static void Store(float* p, V v) { _mm_storeu_ps(p, v); }
    static V Add(V a, V b) { return _mm_add_ps(a, b); }
    static V Sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V Mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V Div(V a, V b) { return _mm_div_ps(a, b); }
    static V Sqrt(V a) { return _mm_sqrt_ps(a); }
    static V Min(V a, V b) { return _mm_min_ps(a, b); }
    static V Max(V a, V b) { return _mm_max_ps(a, b); }
    static V Le(V a, V b) { return _mm_cmple_ps(a, b); }
    static V Gt(V a, V b) { return _mm_cmpgt_ps(a, b); }
    static V And(V a, V b) { return _mm_and_ps(a, b); }
    static V AndNot(V a, V b) { return _mm_andnot_ps(a, b); }
    static int Mask(V a) { return _mm_movemask_ps(a); }
};

#define KERNEL Sse2Lights
#define KERNEL_NS sse2_kernel
#define ATTR
#define OPS SseOps
#include "directx/software/light_kernel.inc"
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PLONKADE_LIGHT_AVX 1
#define AVX_FN __attribute__((target("avx"), always_inline)) static inline
struct AvxOps {
    using V = __m256;
    static constexpr int W = 8;
    AVX_FN V Zero() { return _mm256_setzero_ps(); }
    AVX_FN V Set1(float v) { return _mm256_set1_ps(v); }
    AVX_FN V Load(const float* p) { return _mm256_loadu_ps(p); }
    AVX_FN void Store(float* p, V v) { _mm256_storeu_ps(p, v); }
    AVX_FN V Add(V a, V b) { return _mm256_add_ps(a, b); }
    AVX_FN V Sub(V a, V b) { return _mm256_sub_ps(a, b); }
    AVX_FN V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
    AVX_FN V Div(V a, V b) { return _mm256_div_ps(a, b); }
    AVX_FN V Sqrt(V a) { return _mm256_sqrt_ps(a); }
    AVX_FN V Min(V a, V b) { return _mm256_min_ps(a, b); }
    AVX_FN V Max(V a, V b) { return _mm256_max_ps(a, b); }
    AVX_FN V Le(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
    AVX_FN V Gt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    AVX_FN V And(V a, V b) { return _mm256_and_ps(a, b); }
    AVX_FN V AndNot(V a, V b) { return _mm256_andnot_ps(a, b); }
    AVX_FN int Mask(V a) { return _mm256_movemask_ps(a); }
};
#undef AVX_FN

#define KERNEL AvxLights
#define KERNEL_NS avx_kernel
#define ATTR __attribute__((target("avx")))
#define OPS AvxOps
#include "directx/software/light_kernel.inc"
#endif

bool Finite(float v) { return std::fabs(v) <= FLT_MAX; }

}  // namespace

LightScratch::LightScratch(int n)
    : list(n + kLightLanes), px(n + kLightLanes), py(n + kLightLanes), pz(n + kLightLanes), nx(n + kLightLanes),
      ny(n + kLightLanes), nz(n + kLightLanes), sdr(n + kLightLanes), sdg(n + kLightLanes), sdb(n + kLightLanes),
      sar(n + kLightLanes), sag(n + kLightLanes), sab(n + kLightLanes) {}

void LightScratch::Zero(int n) {
    // Every lane a padded loop may touch, whichever n the caller counts.
    const int padded = (n + kLightLanes - 1) & ~(kLightLanes - 1);
    const size_t bytes = sizeof(float) * static_cast<size_t>(padded);
    for (std::vector<float>* v : {&sdr, &sdg, &sdb, &sar, &sag, &sab}) std::memset(v->data(), 0, bytes);
    fresh = false;
}

void PreparePointLight(PointLight& L) {
    // d2Max: the largest float whose square root is at most the range, so
    // that d2 <= d2Max exactly when sqrt(d2) <= range (sqrt is monotonic).
    const float r = L.range;
    float t;
    if (!(r >= 0.0f)) {
        t = -1.0f;
    } else if (r > FLT_MAX) {
        t = r;
    } else {
        const double r2 = static_cast<double>(r) * r;
        t = r2 > FLT_MAX ? FLT_MAX : static_cast<float>(r2);
        while (t > 0.0f && !(std::sqrt(t) <= r)) t = std::nextafter(t, 0.0f);
        while (t < FLT_MAX && std::sqrt(std::nextafter(t, FLT_MAX)) <= r) t = std::nextafter(t, FLT_MAX);
    }
    L.d2Max = t;
    L.simple = L.a0 == 0.0f && L.a2 == 0.0f && L.a1 > 0.0f && L.a1 <= FLT_MAX && !L.ambient && Finite(L.dr) &&
               Finite(L.dg) && Finite(L.db);
}

LightPath BestLightPath() {
#if defined(PLONKADE_LIGHT_AVX)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) return LightPath::Avx;
#endif
#if defined(__SSE2__)
    return LightPath::Sse2;
#else
    return LightPath::Scalar;
#endif
}

void AccumulatePointLights(const PointLight* const* lights, int count, int n, LightScratch& s, LightPath path) {
    if (count <= 0) return;
#if defined(PLONKADE_LIGHT_AVX)
    if (path == LightPath::Avx && BestLightPath() == LightPath::Avx) return AvxLights(lights, count, n, s);
#endif
#if defined(__SSE2__)
    if (path != LightPath::Scalar) return Sse2Lights(lights, count, n, s);
#endif
    (void)path;
    ScalarLights(lights, count, n, s);
}

void AccumulateSpotLight(const SpotLight& L, int n, LightScratch& s) {
    if (s.fresh) s.Zero(n);
    for (int i = 0; i < n; ++i) {
        float lx, ly, lz, f, att = 1.0f;
        float spot = 1.0f;
        if (L.directional) {
            lx = -L.dx;
            ly = -L.dy;
            lz = -L.dz;
            float ndl = s.nx[i] * lx + s.ny[i] * ly + s.nz[i] * lz;
            f = ndl > 0.0f ? ndl : 0.0f;
        } else {
            float dx = L.x - s.px[i], dy = L.y - s.py[i], dz = L.z - s.pz[i];
            float d2 = dx * dx + dy * dy + dz * dz;
            float d = std::sqrt(d2);
            if (!(d <= L.range)) continue;
            float ndl = s.nx[i] * dx + s.ny[i] * dy + s.nz[i] * dz;
            float den = L.a0 + L.a1 * d + L.a2 * d2;
            Guarded(d, ndl, den, f, att);
            if (den > 0.0f && den <= FLT_MAX && d > 0.0f) {
                float c = ndl / d;
                f = (c > 0.0f ? c : 0.0f) * att;
                f = f < kCap ? f : kCap;
            }
            if (d > 0.0f) {
                float rho = -(dx * L.dx + dy * L.dy + dz * L.dz) / d;
                if (rho <= L.cosHalfPhi)
                    spot = 0.0f;
                else if (rho < L.cosHalfTheta) {
                    float t = (rho - L.cosHalfPhi) / (L.cosHalfTheta - L.cosHalfPhi);
                    spot = L.falloff == 1.0f ? t : std::pow(t, L.falloff);
                }
                if (!(spot >= 0.0f)) spot = 0.0f;
            }
        }
        f *= spot;
        att *= spot;
        s.sdr[i] += f * L.dr;
        s.sdg[i] += f * L.dg;
        s.sdb[i] += f * L.db;
        s.sar[i] += att * L.ar;
        s.sag[i] += att * L.ag;
        s.sab[i] += att * L.ab;
    }
}

}  // namespace directx
