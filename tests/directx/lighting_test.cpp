// The light loops on their own: every path (scalar, SSE2, AVX where the
// processor has it) gives the same sums bit for bit, including lanes that
// take the guarded scalar route; the square-root-free loop of simple point
// lights agrees with the general formula; and its range test on d^2 is the
// same as sqrt(d^2) <= range at the boundary.
#include <d3d.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "directx/software/lighting.h"

namespace directx {
namespace {

constexpr int kLanes = 40;  // a multiple of kLightLanes

PointLight Light(float x, float y, float z, float range, float a0, float a1, float a2, float ambient) {
    PointLight L{x, y, z, range, a0, a1, a2, 0.9f, 0.5f, 0.25f, ambient, ambient, ambient, ambient != 0.0f,
                 false, 0.0f};
    PreparePointLight(L);
    return L;
}

// Vertices scattered around the lights, with the awkward ones mixed in: one
// at a light, one far enough for d^2 to overflow, a zero normal.
void Fill(LightScratch& s) {
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f * 40.0f - 20.0f;
    };
    for (int i = 0; i < kLanes; ++i) {
        s.px[i] = next(), s.py[i] = next(), s.pz[i] = next();
        float nx = next(), ny = next(), nz = next(), l = std::sqrt(nx * nx + ny * ny + nz * nz);
        s.nx[i] = nx / l, s.ny[i] = ny / l, s.nz[i] = nz / l;
    }
    s.px[3] = 1.0f, s.py[3] = 2.0f, s.pz[3] = 3.0f;  // at the first light
    s.px[9] = 3e19f;
    s.nx[17] = s.ny[17] = s.nz[17] = 0.0f;
}

std::vector<float> Sums(const std::vector<PointLight>& lights, LightPath path) {
    LightScratch s(kLanes);
    Fill(s);
    s.Zero(kLanes);
    std::vector<const PointLight*> list;
    for (const PointLight& L : lights) list.push_back(&L);
    AccumulatePointLights(list.data(), static_cast<int>(list.size()), kLanes, s, path);
    std::vector<float> out;
    for (const std::vector<float>* v : {&s.sdr, &s.sdg, &s.sdb, &s.sar, &s.sag, &s.sab})
        out.insert(out.end(), v->begin(), v->begin() + kLanes);
    return out;
}

TEST(LightLoops, EveryPathGivesTheSameSumsBitForBit) {
    const std::vector<PointLight> lights = {
        Light(1, 2, 3, D3DLIGHT_RANGE_MAX, 0, 0.01f, 0, 0),   // simple, vertex 3 sits on it
        Light(-5, 4, 0, 12.5f, 0, 0.008f, 0, 0),              // simple, finite range
        Light(0, -3, 6, INFINITY, 0, 0.02f, 0, 0),            // simple, infinite range
        Light(2, 2, -2, 30.0f, 0.5f, 0.1f, 0.01f, 0.2f),      // general, with ambient
        Light(-1, 0, 1, D3DLIGHT_RANGE_MAX, 0, 0, 0, 0),      // no usable denominator
        Light(4, -4, 4, D3DLIGHT_RANGE_MAX, -1.0f, 0.1f, 0, 0),  // negative near by
    };
    ASSERT_TRUE(lights[0].simple && lights[1].simple && lights[2].simple);
    ASSERT_FALSE(lights[3].simple || lights[4].simple || lights[5].simple);
    const std::vector<float> scalar = Sums(lights, LightPath::Scalar);
    for (float v : scalar) ASSERT_TRUE(std::isfinite(v));
    for (LightPath path : {LightPath::Sse2, LightPath::Avx}) {
        const std::vector<float> other = Sums(lights, path);
        EXPECT_EQ(std::memcmp(scalar.data(), other.data(), scalar.size() * sizeof(float)), 0)
            << "path " << static_cast<int>(path);
    }
}

// The vector loops broadcast lights in chunks; sums must run on across
// them in light order. (Plain lights are covered by the device's lit grid.)
TEST(LightLoops, MoreLightsThanOneBroadcastChunkKeepTheirOrder) {
    std::vector<PointLight> lights;
    for (int k = 0; k < 70; ++k) {
        const float x = static_cast<float>(k % 7) * 3.0f - 9.0f, y = static_cast<float>(k % 5) * 4.0f - 8.0f;
        lights.push_back(k % 9 == 4 ? Light(x, y, 1.0f, 25.0f, 0.3f, 0.05f, 0.01f, 0.1f)
                                    : Light(x, y, -2.0f, k % 3 ? D3DLIGHT_RANGE_MAX : 15.0f, 0, 0.002f * (k + 1), 0, 0));
    }
    const std::vector<float> scalar = Sums(lights, LightPath::Scalar);
    for (LightPath path : {LightPath::Sse2, LightPath::Avx}) {
        const std::vector<float> other = Sums(lights, path);
        EXPECT_EQ(std::memcmp(scalar.data(), other.data(), scalar.size() * sizeof(float)), 0)
            << "path " << static_cast<int>(path);
    }
}

TEST(LightLoops, SimpleLightsAgreeWithTheGeneralFormula) {
    PointLight simple = Light(1, 2, 3, D3DLIGHT_RANGE_MAX, 0, 0.01f, 0, 0);
    PointLight general = simple;
    general.simple = false;
    const std::vector<float> a = Sums({simple}, LightPath::Scalar), b = Sums({general}, LightPath::Scalar);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-6f * std::fabs(b[i]) + 1e-30f) << i;
    EXPECT_EQ(a[3], 0.9f);  // the vertex at the light takes the whole colour
}

TEST(LightLoops, RangeTestOnTheSquareMatchesTheRoot) {
    for (float range : {0.0f, 1.0f, 10.5f, 12345.678f, 3e18f, D3DLIGHT_RANGE_MAX, FLT_MAX}) {
        PointLight L = Light(0, 0, 0, range, 0, 1, 0, 0);
        float d2 = L.d2Max;
        for (int k = 0; k < 4; ++k) d2 = std::nextafter(d2, 0.0f);
        for (int k = 0; k < 8 && d2 < INFINITY; ++k, d2 = std::nextafter(d2, INFINITY))
            EXPECT_EQ(d2 <= L.d2Max, std::sqrt(d2) <= range) << range << " " << d2;
        EXPECT_EQ(INFINITY <= L.d2Max, std::sqrt(INFINITY) <= range) << range;
    }
    EXPECT_FALSE(0.0f <= Light(0, 0, 0, -1.0f, 0, 1, 0, 0).d2Max);
    EXPECT_FALSE(0.0f <= Light(0, 0, 0, NAN, 0, 1, 0, 0).d2Max);
}

}  // namespace
}  // namespace directx
