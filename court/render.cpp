// One frame is a clear, the balls below height -1, the floor, the balls
// above -2, and last the projection and camera. There is no depth test, so
// drawing order alone decides what covers what: the floor hides the balls
// that fell through it, and a ball between -2 and -1 is drawn on both sides
// of it. Because the transforms are set after the draws, every frame is
// seen through the camera of the frame before; the first one after set-up
// through the set-up projection and the device's identity view.
//
// The camera's turn angle advances by 0.005 on every drawn frame in both
// modes but only the static view applies it. When the panning camera's
// target sits on its eye, the previous frame's view is kept.
//
// Every device result except BeginScene's is ignored. Nothing is allocated:
// each draw fills local records.
#include "render.h"

#include <stdlib.h>

#include "court_scene.h"
#include "math3d.h"
#include "texture_registry.h"

static const float kTurnStep = 0.005f;
static const float kCourtOffset = -50.0f;  // court x and z to world x and z
static const float kFloorHeight = -2.0f;
static const float kLowerPassBelow = -1.0f;
static const float kUpperPassAbove = -2.0f;

// The view set at the end of the last drawn frame; identity, as the device
// starts, until then.
static D3DMATRIX s_lastView = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

static void SetTranslation(D3DMATRIX& m, float x, float y, float z) {
    MakeIdentity(m);
    m._41 = x;
    m._42 = y;
    m._43 = z;
}

HRESULT InitDeviceObjects(HWND window, IDirect3DDevice7* device) {
    (void)window;
    D3DMATERIAL7 material;
    FillMaterial(material, 1.0f, 1.0f, 1.0f, 1.0f);
    device->SetMaterial(&material);

    ReloadTextures(device);
    device->SetTexture(0, TextureSurface("floor.bmp"));

    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);

    device->SetRenderState(D3DRENDERSTATE_DITHERENABLE, TRUE);

    D3DMATRIX world, projection;
    MakeIdentity(world);
    MakePerspective(projection, 1.57f, 1.0f, 1.0f, 100.0f);
    device->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
    device->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);

    for (DWORD i = 0; i < kBounceLightCount; ++i) device->LightEnable(i, TRUE);

    device->SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
    device->SetRenderState(D3DRENDERSTATE_AMBIENT, 0);
    device->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD);

    // A new device starts with the identity view.
    MakeIdentity(s_lastView);
    return S_OK;
}

static void DrawBall(IDirect3DDevice7* device, int i) {
    // No mesh (already freed, or never built): nothing to hand the device.
    if (!g_scene.sphereVertices || !g_scene.sphereIndices) return;

    D3DMATERIAL7 material;
    FillMaterial(material, g_scene.ballRed[i], g_scene.ballGreen[i], g_scene.ballBlue[i], 1.0f);
    material.dcvAmbient.a = 0.5f;
    device->SetMaterial(&material);

    D3DMATRIX world;
    SetTranslation(world, g_scene.ballX[i] + kCourtOffset, g_scene.ballY[i], g_scene.ballZ[i] + kCourtOffset);
    device->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);

    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_VERTEX, g_scene.sphereVertices,
                                 (DWORD)g_scene.sphereVertexCount, g_scene.sphereIndices,
                                 (DWORD)g_scene.sphereIndexCount, 0);
}

static void DrawFloor(IDirect3DDevice7* device) {
    D3DMATERIAL7 material;
    FillMaterial(material, 0.0f, 0.0f, 0.0f, 1.0f);
    material.dcvDiffuse.r = 0.4f;
    material.dcvDiffuse.g = 0.4f;
    material.dcvDiffuse.b = 0.4f;
    device->SetMaterial(&material);

    D3DMATRIX world;
    SetTranslation(world, kCourtOffset, kFloorHeight, kCourtOffset);
    device->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);

    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_VERTEX, g_scene.floorVertices, kFloorVertexCount,
                                 g_scene.floorIndices, kFloorIndexCount, 0);
}

// In the panning view the target height is ball 0's, except that a height
// strictly between 0 and 1 is cut to its whole-number part.
static float PanningTargetHeight(float y) { return (y > 0.0f && y < 1.0f) ? (float)(int)y : y; }

static void SetCamera(IDirect3DDevice7* device) {
    D3DVECTOR eye, target, up;
    Vec3Set(up, 0.0f, 1.0f, 0.0f);
    if (g_scene.staticView) {
        Vec3Set(eye, 0.0f, 70.0f, -120.0f);
        Vec3Set(target, 0.0f, 1.0f, 0.0f);
    } else {
        Vec3Set(eye, 0.0f, 120.0f, -140.0f);
        Vec3Set(target, g_scene.ballX[0] + kCourtOffset, PanningTargetHeight(g_scene.ballY[0]),
                g_scene.ballZ[0] + kCourtOffset);
    }

    D3DMATRIX view, turn;
    if (FAILED(MakeLookAtView(view, eye, target, up))) view = s_lastView;
    MakeRotationY(turn, g_scene.viewTurnAngle);
    g_scene.viewTurnAngle += kTurnStep;
    if (g_scene.staticView) MatrixProduct(view, turn, view);
    s_lastView = view;
    device->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
}

HRESULT RenderScene(IDirect3DDevice7* device) {
    device->Clear(0, NULL, D3DCLEAR_TARGET, 0, 1.0f, 0);

    if (SUCCEEDED(device->BeginScene())) {
        int count = g_scene.ballCount < kMaxBalls ? g_scene.ballCount : kMaxBalls;

        ReloadTextures(device);
        device->SetTexture(0, NULL);
        for (int i = 0; i < count; ++i) {
            if (g_scene.ballY[i] < kLowerPassBelow) DrawBall(device, i);
        }

        DrawFloor(device);

        ReloadTextures(device);
        device->SetTexture(0, NULL);
        for (int i = 0; i < count; ++i) {
            if (g_scene.ballY[i] > kUpperPassAbove) DrawBall(device, i);
        }

        D3DMATRIX projection;
        MakePerspective(projection, 1.0f, 1.0f, 0.1f, 1000.0f);
        device->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
        SetCamera(device);
    }

    device->EndScene();
    return S_OK;
}

HRESULT FreeSphereMesh() {
    if (g_scene.sphereVertices) {
        free(g_scene.sphereVertices);
        g_scene.sphereVertices = NULL;
        g_scene.sphereVertexCount = 0;
    }
    if (g_scene.sphereIndices) {
        free(g_scene.sphereIndices);
        g_scene.sphereIndices = NULL;
        g_scene.sphereIndexCount = 0;
    }
    return S_OK;
}
