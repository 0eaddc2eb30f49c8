// The ball court's process-wide record: ball state and the bounce-light
// pool (simulation), the meshes (geometry) and the camera's turn angle
// (rendering). Zero at process start; the simulation's random state lives
// beside it in simulation.cpp.
#pragma once

#include <d3d.h>

enum {
    kMaxBalls = 500,
    kBounceLightCount = 40,
    kFloorGridSize = 50,
    kFloorVertexCount = kFloorGridSize * kFloorGridSize,                   // 2500
    kFloorIndexCount = (kFloorGridSize - 1) * (kFloorGridSize - 1) * 6,   // 14406
};

struct CourtScene {
    // Ball state: slots 0 .. ballCount - 1 are in use.
    int ballCount;
    int staticView;
    float ballX[kMaxBalls], ballY[kMaxBalls], ballZ[kMaxBalls];
    float ballVX[kMaxBalls], ballVY[kMaxBalls], ballVZ[kMaxBalls];
    float ballRed[kMaxBalls], ballGreen[kMaxBalls], ballBlue[kMaxBalls];

    // BounceLightPool: slot k is the device's light index k.
    D3DLIGHT7 bounceLights[kBounceLightCount];
    int lightInUse[kBounceLightCount];

    // Meshes. The sphere arrays are on the heap, owned from InitScene to
    // FreeSphereMesh.
    D3DVERTEX floorVertices[kFloorVertexCount];
    WORD floorIndices[kFloorIndexCount];
    D3DVERTEX* sphereVertices;
    int sphereVertexCount;
    WORD* sphereIndices;
    int sphereIndexCount;

    // Camera: radians the static view has turned.
    float viewTurnAngle;
};

extern CourtScene g_scene;
