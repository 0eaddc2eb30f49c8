// Per-vertex fixed-function lighting: the light loops of the software device.
//
// The device gathers the vertices a draw really uses into structure-of-arrays
// form, in a "lighting space" where distances and angles are those of camera
// space (model space itself when world * view is rigid, as the court's
// translations and rotations are, so no vertex needs transforming). Then
// each light adds its contribution to per-vertex sums, in light order, with
// the vertices as the inner, vectorised loop:
//   diffuse += Ld * max(N.L, 0) * att,  ambient += La * att,
//   att = 1 / (a0 + a1 d + a2 d^2), nothing beyond the range.
// L is unnormalised, so the diffuse factor is max(N.L, 0) / (d * den). A
// point light with a0 = a2 = 0, a1 > 0 and no ambient colour (the court's)
// is "simple": its factor is max(N.L, 0) / (a1 d^2), with no square root,
// and its range test compares d^2 with d2Max, the largest float whose square
// root is within the range (so the test equals d <= range exactly).
// A vertex at the light's position, or a denominator that is zero, negative,
// infinite or not a number, goes to a scalar lane: att = 1 and N.L = 1 at
// d = 0; no lane ever produces an infinity (contributions are capped) and the
// caller clamps the final sums with a NaN-safe clamp, so bad numbers never
// reach the rasteriser.
//
// The AVX, SSE2 and scalar paths perform the same IEEE operations in the
// same order on every lane, so they give identical results; AVX is chosen at
// run time where the processor has it.
#pragma once

#include <cstdint>
#include <vector>

namespace directx {

struct PointLight {
    float x, y, z;
    float range;
    float a0, a1, a2;
    float dr, dg, db;   // diffuse colour
    float ar, ag, ab;   // ambient colour
    bool ambient;       // ambient colour not all zero
    bool simple;        // set by PreparePointLight
    float d2Max;        // set by PreparePointLight
    // Set per draw by the caller: every lane is in range with a usable
    // denominator (proved from the draw's bounding box), so the vector
    // loop may skip the range and guard tests of a simple light.
    bool plain = false;
};

// Fills `simple` and `d2Max` from the other fields.
void PreparePointLight(PointLight& L);

struct SpotLight {      // directional (isSpot false, no position) or spot
    bool directional;
    float x, y, z;      // position (spot)
    float dx, dy, dz;   // unit direction the light points in
    float range, a0, a1, a2;
    float cosHalfTheta, cosHalfPhi, falloff;
    float dr, dg, db, ar, ag, ab;
};

constexpr int kLightLanes = 8;  // the widest path's lanes; n is padded to it

struct LightScratch {
    explicit LightScratch(int n);
    std::vector<int32_t> list;                   // vertex index per lane
    std::vector<float> px, py, pz, nx, ny, nz;   // lighting-space position and normal
    std::vector<float> sdr, sdg, sdb;            // diffuse sums
    std::vector<float> sar, sag, sab;            // ambient sums
    // The sums are still to be zeroed: the first light loop of a draw
    // starts from zero instead of reading them.
    bool fresh = true;
    void Zero(int n);
};

enum class LightPath { Scalar, Sse2, Avx };

// The fastest path this processor runs.
LightPath BestLightPath();

// n must be a multiple of kLightLanes; lanes past the real vertices hold
// copies. Adds the `count` prepared point lights in order; a path the build or
// processor lacks falls back to the next narrower one.
void AccumulatePointLights(const PointLight* const* lights, int count, int n, LightScratch& s, LightPath path);
void AccumulateSpotLight(const SpotLight& L, int n, LightScratch& s);

}  // namespace directx
