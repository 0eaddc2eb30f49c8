// The GL pipeline's records for one device (gl_device.cpp).
#pragma once

#include <vector>

#include "directx/gl/gl_context.h"

namespace directx {

struct GlDeviceData {
    // The active lights as the GL light block holds them, in camera space,
    // worked out again when the device's lightGeneration moves.
    bool lightsMade = false;
    bool simpleLights = true;  // every light a simple point light (lighting.h)
    uint64_t lightsGeneration = 0;
    int lightCount = 0;
    float lightBlock[kGlMaxLights * kGlLightVectors * 4];
    std::vector<WORD> flatIndices;  // flat-shaded draws: the first corner moved last (GL's provoking vertex)
};

}  // namespace directx
