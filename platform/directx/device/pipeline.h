// One device, two pipelines. The device (device.cpp) checks every call and
// keeps the state (DeviceState); what draws is the pipeline of the current
// target, called through this one table: the software pipeline
// (software/) where the target's pixels are in memory, the GL pipeline
// (gl/) where GL holds them. Neither pipeline knows the other, and the
// device never asks which one runs.
#pragma once

#include <d3d.h>

#include <cstdint>

#include "directx/device/device.h"

namespace directx {

// A draw the device has checked: a known primitive type and vertex format,
// at least one triangle's indices, every index inside the vertices.
struct DrawCall {
    D3DPRIMITIVETYPE type;
    Fvf fvf;
    const uint8_t* verts;
    DWORD vertCount;
    const WORD* indices;  // null: the vertices in order
    DWORD indexCount;
    DWORD flags;
};

// A clear the device has checked; view is the viewport cut to the target.
struct ClearCall {
    RECT view;
    DWORD count;
    const D3DRECT* rects;
    DWORD flags;
    D3DCOLOR colour;
    D3DVALUE z;
    DWORD stencil;
};

struct Pipeline {
    HRESULT (*draw)(DeviceState& device, const DrawCall& call);
    HRESULT (*clear)(DeviceState& device, const ClearCall& call);
    // Draws what the pipeline holds back for the device.
    void (*flush)(DeviceState& device);
    // The device goes: whatever of it the pipeline keeps is forgotten.
    void (*forget)(DeviceState& device);
};

extern const Pipeline kSoftwarePipeline;  // software/software_pipeline.cpp
extern const Pipeline kGlPipeline;        // gl/gl_device.cpp

inline const Pipeline& PipelineFor(const Surface* target) {
    return target->OnGl() ? kGlPipeline : kSoftwarePipeline;
}

}  // namespace directx
