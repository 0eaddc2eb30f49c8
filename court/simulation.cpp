// Ball simulation and bounce lights; see simulation.h for the design.
//
// A step runs in a fixed order that the motion depends on: three kick
// draws, one pass that moves every ball, one pass in ball order for pull,
// bounce, light and respawn, then the fade and upload of all 40 slots.
// Slots are released only in the fade, so a slot freed in one step can be
// lit again from the next step on.
#include "simulation.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "court_scene.h"
#include "geometry.h"

DWORD g_saverRandomState = 1;

namespace {

// c(n): the float nearest n / 32767, scaling a draw to 0..n.
const float kUnit1 = (float)(1.0 / 32767.0);
const float kUnit30 = (float)(30.0 / 32767.0);
const float kUnit80 = (float)(80.0 / 32767.0);
const float kUnit100 = (float)(100.0 / 32767.0);

const float kPull = 0.1f;
const float kMaxRise = 3.0f;
const float kThird = 0.33333334f;
const float kBounceLoss = -0.07f;
const float kBounceKeep = 0.7f;
const float kFade = 0.98f;
const double kReleaseSum = 0.01;
const float kCourtShift = 50.0f;
const float kLightHeight = 2.0f;
const float kRespawnDepth = -300.0f;

void SetIdleLight(D3DLIGHT7* light)
{
    memset(light, 0, sizeof *light);
    light->dltType = D3DLIGHT_POINT;
    light->dvRange = D3DLIGHT_RANGE_MAX;
    light->dvAttenuation1 = 0.01f;
}

// Lights the lowest free slot for ball i. Slots are only taken, never
// freed, while the balls are handled, so the lowest free slot only moves
// up during a step: *firstFree carries the search on from the last one.
void LightBounce(int i, float newVy, int* firstFree)
{
    int k = *firstFree;
    while (k < kBounceLightCount && g_scene.lightInUse[k] != 0)
        ++k;
    *firstFree = k;
    if (k == kBounceLightCount)
        return;

    g_scene.lightInUse[k] = 1;
    D3DLIGHT7* light = &g_scene.bounceLights[k];
    memset(light, 0, sizeof *light);
    light->dltType = D3DLIGHT_POINT;
    light->dcvDiffuse.r = newVy * g_scene.ballRed[i] * 0.5f;
    light->dcvDiffuse.g = newVy * g_scene.ballGreen[i] * 0.5f;
    light->dcvDiffuse.b = newVy * g_scene.ballBlue[i] * 0.5f;
    light->dvPosition.x = g_scene.ballX[i] - kCourtShift;
    light->dvPosition.y = kLightHeight;
    light->dvPosition.z = g_scene.ballZ[i] - kCourtShift;
    light->dvRange = D3DLIGHT_RANGE_MAX;
    light->dvAttenuation1 = 0.008f;
}

void Respawn(int i)
{
    g_scene.ballX[i] = (float)SaverRandom() * kUnit30 + 30.0f;
    int r = SaverRandom();
    g_scene.ballY[i] = 60.0f;
    g_scene.ballVX[i] = 0.0f;
    g_scene.ballVY[i] = 0.0f;
    g_scene.ballVZ[i] = 0.0f;
    g_scene.ballZ[i] = (float)r * kUnit30 + 30.0f;
    g_scene.ballRed[i] = (float)SaverRandom() * kUnit1;
    g_scene.ballGreen[i] = (float)SaverRandom() * kUnit1;
    g_scene.ballBlue[i] = (float)SaverRandom() * kUnit1;
}

}  // namespace

int SaverRandom()
{
    g_saverRandomState = g_saverRandomState * 214013u + 2531011u;
    return (int)((g_saverRandomState >> 16) & 0x7FFF);
}

HRESULT InitScene(int count, int staticView)
{
    g_scene.ballCount = count > kMaxBalls ? kMaxBalls : count;
    g_scene.staticView = staticView;

    BuildFloorGrid();
    free(g_scene.sphereVertices);
    free(g_scene.sphereIndices);
    HRESULT hr = BuildSphereMesh(1.5f, 3, 9, 1.0f, 1.0f, 1.0f, &g_scene.sphereVertices, &g_scene.sphereVertexCount,
                                 &g_scene.sphereIndices, &g_scene.sphereIndexCount);
    if (FAILED(hr)) {
        g_scene.ballCount = 0;
        return hr;
    }

    for (int i = 0; i < g_scene.ballCount; ++i) {
        g_scene.ballX[i] = (float)SaverRandom() * kUnit80 + 10.0f;
        g_scene.ballY[i] = (float)SaverRandom() * kUnit100 + 50.0f;
        g_scene.ballZ[i] = (float)SaverRandom() * kUnit80 + 10.0f;
        g_scene.ballRed[i] = (float)SaverRandom() * kUnit1;
        g_scene.ballGreen[i] = (float)SaverRandom() * kUnit1;
        g_scene.ballBlue[i] = (float)SaverRandom() * kUnit1;
        g_scene.ballVX[i] = 0.0f;
        g_scene.ballVY[i] = 0.0f;
        g_scene.ballVZ[i] = 0.0f;
    }

    g_scene.viewTurnAngle = 0.0f;
    for (int k = 0; k < kBounceLightCount; ++k) {
        g_scene.lightInUse[k] = 0;
        SetIdleLight(&g_scene.bounceLights[k]);
    }
    return S_OK;
}

HRESULT StepScene(IDirect3DDevice7* device)
{
    const float kickX = (float)SaverRandom() * kUnit1 - 0.5f;
    SaverRandom();
    const float kickZ = (float)SaverRandom() * kUnit1 - 0.5f;

    const int count = g_scene.ballCount;
    int firstFree = 0;
    for (int i = 0; i < count; ++i) {
        g_scene.ballX[i] += g_scene.ballVX[i];
        g_scene.ballY[i] += g_scene.ballVY[i];
        g_scene.ballZ[i] += g_scene.ballVZ[i];
    }

    for (int i = 0; i < count; ++i) {
        float vy = g_scene.ballVY[i] - kPull;
        if (vy > kMaxRise)
            vy = kMaxRise;
        g_scene.ballVY[i] = vy;
        const float kickScale = (vy + g_scene.ballVZ[i] + g_scene.ballVX[i]) * kThird;

        const float x = g_scene.ballX[i], z = g_scene.ballZ[i];
        if (g_scene.ballY[i] <= 0.0f && x > 0.0f && x < 100.0f && z > 0.0f && z < 100.0f) {
            const float newVy = kBounceLoss - kBounceKeep * vy;
            g_scene.ballY[i] = 0.0f;
            g_scene.ballVY[i] = newVy;
            g_scene.ballVX[i] = g_scene.ballVX[i] + kickScale * kickX;
            g_scene.ballVZ[i] = g_scene.ballVZ[i] + kickScale * kickZ;
            if (newVy > 0.0f)
                LightBounce(i, newVy, &firstFree);
        }

        if (g_scene.ballY[i] < kRespawnDepth)
            Respawn(i);
    }

    for (int k = 0; k < kBounceLightCount; ++k) {
        D3DLIGHT7* light = &g_scene.bounceLights[k];
        light->dcvDiffuse.r *= kFade;
        light->dcvDiffuse.g *= kFade;
        light->dcvDiffuse.b *= kFade;
        const float sum = light->dcvDiffuse.r + light->dcvDiffuse.g + light->dcvDiffuse.b;
        if ((double)sum < kReleaseSum) {
            g_scene.lightInUse[k] = 0;
            light->dvAttenuation1 = 1.0f;
        }
        device->SetLight((DWORD)k, light);
    }
    return S_OK;
}
