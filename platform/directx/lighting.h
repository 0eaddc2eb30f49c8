// Per-vertex fixed-function lighting: the light loops of the software device.
//
// The device gathers the vertices a draw really uses into structure-of-arrays
// form, in a "lighting space" where distances and angles are those of camera
// space (model space itself when world * view is rigid, as the court's
// translations and rotations are, so no vertex needs transforming). Then
// each light adds its contribution to per-vertex sums, light by light, with
// the vertices as the inner, vectorised loop:
//   diffuse += Ld * max(N.L, 0) * att,  ambient += La * att,
//   att = 1 / (a0 + a1 d + a2 d^2), nothing beyond the range.
// A vertex at the light's position, or a denominator that is zero, negative
// or not a number, takes att = 1 and N.L = 1 at d = 0; no lane ever produces
// an infinity (contributions are capped) and the caller clamps the final sums
// with a NaN-safe clamp, so bad numbers never reach the rasteriser.
//
// The SSE2 path and the scalar path perform the same IEEE operations in the
// same order, so they give identical results.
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
};

struct SpotLight {      // directional (isSpot false, no position) or spot
    bool directional;
    float x, y, z;      // position (spot)
    float dx, dy, dz;   // unit direction the light points in
    float range, a0, a1, a2;
    float cosHalfTheta, cosHalfPhi, falloff;
    float dr, dg, db, ar, ag, ab;
};

struct LightScratch {
    explicit LightScratch(int n);
    std::vector<int32_t> list;                   // vertex index per lane
    std::vector<float> px, py, pz, nx, ny, nz;   // lighting-space position and normal
    std::vector<float> sdr, sdg, sdb;            // diffuse sums
    std::vector<float> sar, sag, sab;            // ambient sums
    void Zero(int n);
};

// n must be a multiple of 4; lanes past the real vertices hold copies.
// AccumulatePointLights adds `count` lights in order, exactly as that many
// AccumulatePointLight calls would, but keeps each group of vertices' sums
// in registers across the lights.
void AccumulatePointLight(const PointLight& L, int n, LightScratch& s);
void AccumulatePointLights(const PointLight* lights, int count, int n, LightScratch& s);
void AccumulateSpotLight(const SpotLight& L, int n, LightScratch& s);

}  // namespace directx
