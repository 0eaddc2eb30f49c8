// The ball court drawn on a device as the saver sets it up: 50 balls, seed 1,
// the static view, over the whole of a w x h target.
#pragma once

#include <gtest/gtest.h>

#include "court_scene.h"
#include "render.h"
#include "simulation.h"

namespace dxtest {

inline void DrawCourtFrames(IDirect3DDevice7* dev, DWORD width, DWORD height, int frames) {
    D3DVIEWPORT7 vp{0, 0, width, height, 0.0f, 1.0f};
    EXPECT_EQ(dev->SetViewport(&vp), D3D_OK);
    g_saverRandomState = 1;
    EXPECT_EQ(InitScene(50, 1), S_OK);
    InitDeviceObjects(nullptr, dev);
    for (int i = 0; i < frames; ++i) {
        StepScene(dev);
        RenderScene(dev);
    }
}

}  // namespace dxtest
