// The light loops; see lighting.h for the model and the guards.
#include "directx/lighting.h"

#include <cfloat>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace directx {

namespace {

// Ceiling for both light factors, far enough below FLT_MAX (about 3.4e38) to leave room for
// multiplying by a colour and summing over lights.
constexpr float kCap = 1e30f;

// The guarded case: denominator unusable or the vertex at the light.
inline void Guarded(float d, float ndl, float den, float& diffuse, float& att) {
    // Zero, negative and NaN denominators give 1, an infinite one gives 0. A tiny one such as
    // 1e-40 makes the quotient infinite, which the caps below bring down to 1e30.
    att = (den > 0.0f && den <= FLT_MAX) ? 1.0f / den : (den > FLT_MAX ? 0.0f : 1.0f);
    // ndl is not yet divided by the distance, so ndl / d is the cosine. At distance 0 there is no
    // direction, and the vertex counts as fully facing the light.
    float c = d > 0.0f ? ndl / d : 1.0f;
    c = c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f;
    diffuse = c * att;
    diffuse = diffuse < kCap ? diffuse : kCap;
    att = att < kCap ? att : kCap;
}

// Cosine and attenuation share one division: (ndl / d) * (1 / den) = ndl / (d * den). With d = 2,
// ndl = 2 and den = 2, q is 4 and f is 0.5, the same as 1 * 1/2.
inline void PointLane(const PointLight& L, LightScratch& s, int i) {
    float dx = L.x - s.px[i], dy = L.y - s.py[i], dz = L.z - s.pz[i];
    float d2 = dx * dx + dy * dy + dz * dz;
    float d = std::sqrt(d2);
    float ndl = s.nx[i] * dx + s.ny[i] * dy + s.nz[i] * dz;
    float den = L.a0 + L.a1 * d + L.a2 * d2;
    float q = d * den;
    // Written as a negation so that a NaN distance is rejected too, before any sum is touched.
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

}  // namespace

LightScratch::LightScratch(int n)
    : list(n + 8), px(n + 8), py(n + 8), pz(n + 8), nx(n + 8), ny(n + 8), nz(n + 8), sdr(n + 8), sdg(n + 8),
      sdb(n + 8), sar(n + 8), sag(n + 8), sab(n + 8) {}

void LightScratch::Zero(int n) {
    for (std::vector<float>* v : {&sdr, &sdg, &sdb, &sar, &sag, &sab})
        for (int i = 0; i < n; ++i) (*v)[i] = 0.0f;
}

void AccumulatePointLight(const PointLight& L, int n, LightScratch& s) {
#if defined(__SSE2__)
    const __m128 lx = _mm_set1_ps(L.x), ly = _mm_set1_ps(L.y), lz = _mm_set1_ps(L.z);
    const __m128 a0 = _mm_set1_ps(L.a0), a1 = _mm_set1_ps(L.a1), a2 = _mm_set1_ps(L.a2);
    const __m128 range = _mm_set1_ps(L.range), zero = _mm_setzero_ps(), cap = _mm_set1_ps(kCap);
    const __m128 fmax = _mm_set1_ps(FLT_MAX), one = _mm_set1_ps(1.0f);
    const __m128 cr = _mm_set1_ps(L.dr), cg = _mm_set1_ps(L.dg), cb = _mm_set1_ps(L.db);
    const __m128 ar = _mm_set1_ps(L.ar), ag = _mm_set1_ps(L.ag), ab = _mm_set1_ps(L.ab);
    for (int i = 0; i < n; i += 4) {
        __m128 dx = _mm_sub_ps(lx, _mm_loadu_ps(&s.px[i]));
        __m128 dy = _mm_sub_ps(ly, _mm_loadu_ps(&s.py[i]));
        __m128 dz = _mm_sub_ps(lz, _mm_loadu_ps(&s.pz[i]));
        __m128 d2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        __m128 d = _mm_sqrt_ps(d2);
        __m128 ndl = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(&s.nx[i]), dx), _mm_mul_ps(_mm_loadu_ps(&s.ny[i]), dy)),
                                _mm_mul_ps(_mm_loadu_ps(&s.nz[i]), dz));
        __m128 den = _mm_add_ps(_mm_add_ps(a0, _mm_mul_ps(a1, d)), _mm_mul_ps(a2, d2));
        __m128 q = _mm_mul_ps(d, den);
        __m128 in = _mm_cmple_ps(d, range);
        __m128 ok = _mm_and_ps(_mm_cmpgt_ps(q, zero), _mm_cmple_ps(q, fmax));
        __m128 take = _mm_and_ps(in, ok);
        if (_mm_movemask_ps(in) == 0) continue;
        __m128 f = _mm_min_ps(_mm_div_ps(_mm_max_ps(ndl, zero), q), cap);
        f = _mm_and_ps(f, take);
        if (_mm_movemask_ps(take) != 0) {
            _mm_storeu_ps(&s.sdr[i], _mm_add_ps(_mm_loadu_ps(&s.sdr[i]), _mm_mul_ps(f, cr)));
            _mm_storeu_ps(&s.sdg[i], _mm_add_ps(_mm_loadu_ps(&s.sdg[i]), _mm_mul_ps(f, cg)));
            _mm_storeu_ps(&s.sdb[i], _mm_add_ps(_mm_loadu_ps(&s.sdb[i]), _mm_mul_ps(f, cb)));
            if (L.ambient) {
                __m128 att = _mm_and_ps(_mm_div_ps(one, den), take);
                _mm_storeu_ps(&s.sar[i], _mm_add_ps(_mm_loadu_ps(&s.sar[i]), _mm_mul_ps(att, ar)));
                _mm_storeu_ps(&s.sag[i], _mm_add_ps(_mm_loadu_ps(&s.sag[i]), _mm_mul_ps(att, ag)));
                _mm_storeu_ps(&s.sab[i], _mm_add_ps(_mm_loadu_ps(&s.sab[i]), _mm_mul_ps(att, ab)));
            }
        }
        int odd = _mm_movemask_ps(_mm_andnot_ps(ok, in));
        for (int j = 0; odd; ++j, odd >>= 1)
            if (odd & 1) PointLane(L, s, i + j);
    }
#else
    for (int i = 0; i < n; ++i) PointLane(L, s, i);
#endif
}

void AccumulatePointLights(const PointLight* lights, int count, int n, LightScratch& s) {
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps(), cap = _mm_set1_ps(kCap), fmax = _mm_set1_ps(FLT_MAX), one = _mm_set1_ps(1.0f);
    for (int i = 0; i < n; i += 4) {
        const __m128 px = _mm_loadu_ps(&s.px[i]), py = _mm_loadu_ps(&s.py[i]), pz = _mm_loadu_ps(&s.pz[i]);
        const __m128 nx = _mm_loadu_ps(&s.nx[i]), ny = _mm_loadu_ps(&s.ny[i]), nz = _mm_loadu_ps(&s.nz[i]);
        __m128 sdr = _mm_loadu_ps(&s.sdr[i]), sdg = _mm_loadu_ps(&s.sdg[i]), sdb = _mm_loadu_ps(&s.sdb[i]);
        __m128 sar = _mm_loadu_ps(&s.sar[i]), sag = _mm_loadu_ps(&s.sag[i]), sab = _mm_loadu_ps(&s.sab[i]);
        for (int l = 0; l < count; ++l) {
            const PointLight& L = lights[l];
            __m128 dx = _mm_sub_ps(_mm_set1_ps(L.x), px);
            __m128 dy = _mm_sub_ps(_mm_set1_ps(L.y), py);
            __m128 dz = _mm_sub_ps(_mm_set1_ps(L.z), pz);
            __m128 d2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
            __m128 d = _mm_sqrt_ps(d2);
            __m128 in = _mm_cmple_ps(d, _mm_set1_ps(L.range));
            if (_mm_movemask_ps(in) == 0) continue;
            __m128 ndl = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, dx), _mm_mul_ps(ny, dy)), _mm_mul_ps(nz, dz));
            __m128 den = _mm_add_ps(_mm_add_ps(_mm_set1_ps(L.a0), _mm_mul_ps(_mm_set1_ps(L.a1), d)),
                                    _mm_mul_ps(_mm_set1_ps(L.a2), d2));
            __m128 q = _mm_mul_ps(d, den);
            __m128 ok = _mm_and_ps(_mm_cmpgt_ps(q, zero), _mm_cmple_ps(q, fmax));
            __m128 take = _mm_and_ps(in, ok);
            if (_mm_movemask_ps(take) != 0) {
                __m128 f = _mm_and_ps(_mm_min_ps(_mm_div_ps(_mm_max_ps(ndl, zero), q), cap), take);
                sdr = _mm_add_ps(sdr, _mm_mul_ps(f, _mm_set1_ps(L.dr)));
                sdg = _mm_add_ps(sdg, _mm_mul_ps(f, _mm_set1_ps(L.dg)));
                sdb = _mm_add_ps(sdb, _mm_mul_ps(f, _mm_set1_ps(L.db)));
                if (L.ambient) {
                    __m128 att = _mm_and_ps(_mm_div_ps(one, den), take);
                    sar = _mm_add_ps(sar, _mm_mul_ps(att, _mm_set1_ps(L.ar)));
                    sag = _mm_add_ps(sag, _mm_mul_ps(att, _mm_set1_ps(L.ag)));
                    sab = _mm_add_ps(sab, _mm_mul_ps(att, _mm_set1_ps(L.ab)));
                }
            }
            int odd = _mm_movemask_ps(_mm_andnot_ps(ok, in));
            if (odd) {  // guarded lanes go through memory to the scalar lane
                _mm_storeu_ps(&s.sdr[i], sdr), _mm_storeu_ps(&s.sdg[i], sdg), _mm_storeu_ps(&s.sdb[i], sdb);
                _mm_storeu_ps(&s.sar[i], sar), _mm_storeu_ps(&s.sag[i], sag), _mm_storeu_ps(&s.sab[i], sab);
                for (int j = 0; odd; ++j, odd >>= 1)
                    if (odd & 1) PointLane(L, s, i + j);
                sdr = _mm_loadu_ps(&s.sdr[i]), sdg = _mm_loadu_ps(&s.sdg[i]), sdb = _mm_loadu_ps(&s.sdb[i]);
                sar = _mm_loadu_ps(&s.sar[i]), sag = _mm_loadu_ps(&s.sag[i]), sab = _mm_loadu_ps(&s.sab[i]);
            }
        }
        _mm_storeu_ps(&s.sdr[i], sdr), _mm_storeu_ps(&s.sdg[i], sdg), _mm_storeu_ps(&s.sdb[i], sdb);
        _mm_storeu_ps(&s.sar[i], sar), _mm_storeu_ps(&s.sag[i], sag), _mm_storeu_ps(&s.sab[i], sab);
    }
#else
    for (int l = 0; l < count; ++l) AccumulatePointLight(lights[l], n, s);
#endif
}

void AccumulateSpotLight(const SpotLight& L, int n, LightScratch& s) {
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
