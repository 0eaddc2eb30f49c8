// The software pipeline's working records: the lights kept in camera space
// across draws, their columns for the per-draw arithmetic, and the
// per-vertex arrays a draw runs over (draw.cpp). Sized once per device for
// the largest vertex count a draw may have, so a draw never allocates.
//
// A draw runs in four passes over them:
//   1. transform every vertex to clip space, classify it against the view
//      volume and project the ones inside;
//   2. walk the triangles: drop the ones outside, culled or degenerate, mark
//      the vertices the rest use;
//   3. light only the marked vertices (lighting.cpp);
//   4. rasterise the triangles pass 2 kept: those inside go straight to the
//      rasteriser, those that cross the volume are clipped in homogeneous
//      space first. (A draw with more triangles than the kept list holds
//      walks them all again with the same tests.)
// So back faces and off-screen geometry cost a transform, not a lighting.
// Pass 1 writes one raster record per vertex inside (snapped position and
// depth), pass 3 adds its colour, and pass 4 hands a triangle's three
// records over as they are. The active lights are kept in camera space
// across draws and redone only when lightGeneration moves (SetLight,
// LightEnable, a new view). Large targets are drawn deferred, tile by tile
// (tiles.h).
#pragma once

#include <d3dtypes.h>

#include <cstdint>
#include <vector>

#include "directx/software/lighting.h"
#include "directx/software/raster.h"

namespace directx {

constexpr int kMaxLights = 256;

// An active light in camera space, kept across draws until a light or the
// view changes (Device::lightGeneration).
struct CameraLight {
    const D3DLIGHT7* light;
    float pos[3], dir[3];   // camera space
    float peakD, peakA;     // largest diffuse and ambient channel
    double reach;           // range with a margin
    bool attPositive;       // no attenuation factor negative
    PointLight point;       // prepared (point lights); x, y, z: the last draw's lighting space
};

// The cached lights as columns, for the per-draw arithmetic several lights
// at a time (padded to a multiple of 4).
struct LightTable {
    float cx[kMaxLights + 4], cy[kMaxLights + 4], cz[kMaxLights + 4];  // camera space
    float a0[kMaxLights + 4], a1[kMaxLights + 4], a2[kMaxLights + 4];
    float d2Max[kMaxLights + 4];  // PointLight::d2Max; -1 for other lights
    float peakD[kMaxLights + 4], peakA[kMaxLights + 4];  // CameraLight::peakD, peakA
    double reach[kMaxLights + 4];                          // CameraLight::reach
    int64_t attPositive[kMaxLights + 4];                   // -1: CameraLight::attPositive
    int32_t simple[kMaxLights + 4];                        // -1: a simple point light
    bool point[kMaxLights + 4];                            // a point light
    // Per draw: lighting-space position, the bounding sphere's least distance
    // and the attenuation denominator there.
    float px[kMaxLights + 4], py[kMaxLights + 4], pz[kMaxLights + 4];
    double dmin[kMaxLights + 4], den[kMaxLights + 4];
    int32_t plain[kMaxLights + 4];  // -1: simple, every vertex in range with a usable a1 d^2
    // What leaving the light out adds to the draw's invisible share: -0 when
    // it is out of range for every vertex, +inf (or NaN) when it may not be
    // left out.
    double most[kMaxLights + 4];
};

struct ClipPos {
    float x, y, z, w;
};

// A triangle pass 2 keeps: its corners and whether it crosses the volume.
struct KeptTriangle {
    uint16_t i0, i1, i2, crosses;
};

// Per-vertex working arrays, one entry per vertex of a draw.
struct DrawScratch {
    explicit DrawScratch(int n);
    std::vector<ClipPos> clip;           // clip space
    std::vector<RasterVertex> raster;    // snapped screen position, depth and colour (vertices inside)
    std::vector<uint8_t> code;           // outside bits; kNonFinite for unusable
    std::vector<uint8_t> used;
    std::vector<KeptTriangle> kept;
    LightScratch light;
    CameraLight cameraLights[kMaxLights];
    LightTable lightTable{};
    int cameraLightCount = 0;
    uint64_t cameraLightGeneration = ~uint64_t{0};
};

}  // namespace directx
