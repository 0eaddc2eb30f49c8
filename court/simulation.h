// The ball court's physics and its bounce lights.
//
// InitScene builds the meshes and places the balls; every StepScene moves,
// bounces, kicks and respawns them, lights a free slot of the 40-light pool
// at each upward bounce, fades every slot and uploads all 40 to the device.
// All state is in g_scene plus the generator's state word; a step allocates
// nothing and reads no clock, so a given ball count always plays out the
// same way. Every quantity is a 32-bit float and every constant the float
// nearest its decimal, except the fade's release threshold 0.01, a double.
#pragma once

#include <windows.h>
#include <d3d.h>

// Clamps count to 500 (0 or less: no balls), stores it and staticView,
// builds the meshes, places the balls and resets the camera angle and the
// light pool. A sphere mesh left by an earlier call is released first.
// Returns E_OUTOFMEMORY when the sphere's arrays cannot be allocated; the
// scene then holds no sphere mesh and no balls. S_OK otherwise.
HRESULT InitScene(int count, int staticView);

// One step of the simulation, then SetLight for light indices 0..39.
// Always S_OK; the device's results are not examined.
HRESULT StepScene(IDirect3DDevice7* device);

// The scene's only random source: a 15-bit linear congruential generator,
// 0..32767.
int SaverRandom();

// The generator's state word: 1 at process start, never reseeded by the
// saver itself. Tests set it to replay a known sequence.
extern DWORD g_saverRandomState;
