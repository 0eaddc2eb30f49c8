// The Direct3D 7 device: the interface's checks and its state.
//
// Design. One Device per CreateDevice. It keeps every render state, texture
// stage state, transform, the material, the lights and the viewport between
// calls and frames in one record (DeviceState), and answers the Get*
// methods from it. It checks each draw and clear, then hands it to the
// pipeline of its current target through one table (pipeline.h): the
// software pipeline (software/) for targets in memory, the GL pipeline (gl/)
// for targets GL holds. Both read the same record; neither knows the other.
//
// Invariants. ZENABLE starts TRUE only when the target had a depth buffer
// attached at CreateDevice; SetRenderTarget binds the new target's depth
// buffer and changes no state and not the viewport (drawing is scissored to
// the viewport inside the current target). The device holds one reference on
// its DirectDraw object, its target and its bound depth buffer. What a
// pipeline holds back (deferred tiles, a batch of GL draws) is drawn before
// the state can no longer replay it (EndScene, SetRenderTarget, a
// depth-tested draw, release), and before anything reads the pixels
// (ddraw/residency.h).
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
