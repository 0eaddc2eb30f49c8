// The software Direct3D 7 device: its state and the fixed-function pipeline.
//
// Design. One Device per CreateDevice. It keeps every render state, texture
// stage state, transform, the material, the lights and the viewport between
// calls and frames, and answers the Get* methods from the same records. A
// draw runs in four passes over preallocated scratch (sized once for the
// largest vertex count a draw may have, so a draw never allocates):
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
// LightEnable, a new view).
//
// Invariants. ZENABLE starts TRUE only when the target had a depth buffer
// attached at CreateDevice; SetRenderTarget binds the new target's depth
// buffer and changes no state and not the viewport (drawing is scissored to
// the viewport inside the current target). The device holds one reference on
// its DirectDraw object, its target and its bound depth buffer. Drawing into
// a large target is deferred and tiled (tiles.h); the device flushes before
// its own state can no longer replay it (EndScene, SetRenderTarget, a
// depth-tested draw, release).
#pragma once

#include <algorithm>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "directx/device/clear_rect.h"
#include "directx/device/transform.h"
#include "directx/device/vertex_format.h"
#include "directx/dx_internal.h"
#include "directx/software/draw_scratch.h"
#include "directx/software/tiles.h"

namespace directx {

enum class DeviceKind { Software, Hal, TnLHal };

constexpr int kMaxDrawVertices = 65536;
constexpr int kTransformSlots = 24;

struct LightSlot {
    D3DLIGHT7 light{};
    bool set = false;
    bool enabled = false;
};

struct GlDeviceData;

// The device's state: one record, kept between calls and frames, that the
// Get* methods answer from and both pipelines draw by (pipeline.h).
struct DeviceState {
    DirectDraw* dd;
    DeviceKind kind;
    GUID guid;
    Surface* target;
    Surface* depth = nullptr;
    bool inScene = false;
    DWORD renderStates[D3DRENDERSTATE_COUNT];
    DWORD stageStates[D3DMAX_TEXTURESTAGES][D3DTSS_COUNT];
    IDirectDrawSurface7* textures[D3DMAX_TEXTURESTAGES] = {};
    D3DMATRIX transforms[kTransformSlots];
    D3DVIEWPORT7 viewport{};
    D3DMATERIAL7 material{};
    LightSlot lights[kMaxLights];
    int activeLights[kMaxLights];
    int activeLightCount = 0;
    uint64_t lightGeneration = 0;  // bumped by every change of a light or of the view

    // Each pipeline's working records for this device.
    std::unique_ptr<DrawScratch> scratch;  // software: sized once, so a draw never allocates
    std::unique_ptr<TileBins> bins;        // software: deferred drawing, made on first use
    std::unique_ptr<GlDeviceData> gl;      // GL: made on the first draw into a GL target

    DeviceState(DirectDraw* owner, DeviceKind k, const GUID& g, Surface* t);
    ~DeviceState();
};

class Device final : public IDirect3DDevice7, public DeviceState {
public:
    Device(DirectDraw* dd, DeviceKind kind, const GUID& guid, Surface* target);
    ~Device() override;

    STDMETHOD(QueryInterface)(REFIID riid, LPVOID* ppvObj) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetCaps)(LPD3DDEVICEDESC7 desc) override;
    STDMETHOD(BeginScene)() override;
    STDMETHOD(EndScene)() override;
    STDMETHOD(GetDirect3D)(LPDIRECT3D7* out) override;
    STDMETHOD(SetRenderTarget)(LPDIRECTDRAWSURFACE7 surface, DWORD flags) override;
    STDMETHOD(GetRenderTarget)(LPDIRECTDRAWSURFACE7* out) override;
    STDMETHOD(Clear)(DWORD count, LPD3DRECT rects, DWORD flags, D3DCOLOR colour, D3DVALUE z, DWORD stencil) override;
    STDMETHOD(SetTransform)(D3DTRANSFORMSTATETYPE type, LPD3DMATRIX m) override;
    STDMETHOD(GetTransform)(D3DTRANSFORMSTATETYPE type, LPD3DMATRIX m) override;
    STDMETHOD(SetViewport)(LPD3DVIEWPORT7 vp) override;
    STDMETHOD(MultiplyTransform)(D3DTRANSFORMSTATETYPE type, LPD3DMATRIX m) override;
    STDMETHOD(GetViewport)(LPD3DVIEWPORT7 vp) override;
    STDMETHOD(SetMaterial)(LPD3DMATERIAL7 m) override;
    STDMETHOD(GetMaterial)(LPD3DMATERIAL7 m) override;
    STDMETHOD(SetLight)(DWORD index, LPD3DLIGHT7 light) override;
    STDMETHOD(GetLight)(DWORD index, LPD3DLIGHT7 light) override;
    STDMETHOD(SetRenderState)(D3DRENDERSTATETYPE state, DWORD value) override;
    STDMETHOD(GetRenderState)(D3DRENDERSTATETYPE state, LPDWORD value) override;
    STDMETHOD(DrawPrimitive)(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID verts, DWORD count, DWORD flags) override;
    STDMETHOD(DrawIndexedPrimitive)(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID verts, DWORD vertCount, LPWORD indices,
                                    DWORD indexCount, DWORD flags) override;
    STDMETHOD(GetTexture)(DWORD stage, LPDIRECTDRAWSURFACE7* out) override;
    STDMETHOD(SetTexture)(DWORD stage, LPDIRECTDRAWSURFACE7 texture) override;
    STDMETHOD(GetTextureStageState)(DWORD stage, D3DTEXTURESTAGESTATETYPE state, LPDWORD value) override;
    STDMETHOD(SetTextureStageState)(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) override;
    STDMETHOD(LightEnable)(DWORD index, BOOL enable) override;
    STDMETHOD(GetLightEnable)(DWORD index, BOOL* enable) override;

    static bool TransformSlot(D3DTRANSFORMSTATETYPE type, int* slot);

private:
    HRESULT Draw(D3DPRIMITIVETYPE type, DWORD fvf, const uint8_t* verts, DWORD vertCount, const WORD* indices,
                 DWORD indexCount, DWORD flags);
    bool TargetUsable() const;
    // What either pipeline holds back is drawn, before the state it was
    // recorded with changes for good (EndScene, SetRenderTarget, release).
    void FlushPipelines();
    void BindDepth(Surface* z);
    void RebuildActiveLights();

    ULONG refs = 1;
};

}  // namespace directx
