// A Direct3D 7 device over OpenGL 2.1, just wide enough for the ball
// court: the court's own StepScene and RenderScene draw through it, so the
// GL side sees exactly the calls, the order and the per-draw state changes
// our software device gets.
//
// What it reproduces of the fixed-function pipeline the scene uses: the
// world, view and projection transforms (row vectors, row-major records,
// loaded into GLSL untransposed), per-vertex diffuse lighting from the
// enabled point lights (colour, position, 1/(a0 + a1 d + a2 d^2), no range
// limit, summed then clamped; no ambient, specular or emissive, since the
// scene's lights and global ambient are black), Gouraud shading, no depth
// test, and the culling of triangles counter-clockwise on the screen.
// Vertices and indices come from client memory on every draw.
//
// Everything else the scene calls succeeds and does nothing. The GL context
// must be current from GlCourtDevice::Open to Close.
//
// The product's hardware device (platform/directx/gl_*) draws the same
// calls through OpenGL ES; this one stays apart on purpose, as the
// yardstick both devices are measured against.
#pragma once

#include <d3d.h>

struct GlCourtDevice : IDirect3DDevice7 {
    static const int kLightSlots = 40;

    // Compiles the lighting shader and sets the fixed GL state for a
    // width x height target. False, with a message on stderr, when the
    // shader does not build.
    bool Open(int width, int height);
    void Close();

    // Draws since the last ResetCounts; for checking the call pattern.
    long draws = 0;
    long clears = 0;
    void ResetCounts() { draws = clears = 0; }

    // Renders every draw in flat white instead of lit, to measure how much
    // of the screen the scene covers.
    void SetCoverageMode(bool on) { coverageMode = on; }

    STDMETHOD(QueryInterface)(REFIID, LPVOID* ppvObj) override
    {
        *ppvObj = NULL;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 1; }
    STDMETHOD_(ULONG, Release)() override { return 1; }

    STDMETHOD(Clear)(DWORD count, LPD3DRECT rects, DWORD flags, D3DCOLOR color, D3DVALUE z,
                     DWORD stencil) override;
    STDMETHOD(SetTransform)(D3DTRANSFORMSTATETYPE state, LPD3DMATRIX matrix) override;
    STDMETHOD(GetTransform)(D3DTRANSFORMSTATETYPE state, LPD3DMATRIX matrix) override;
    STDMETHOD(SetMaterial)(LPD3DMATERIAL7 material) override;
    STDMETHOD(GetMaterial)(LPD3DMATERIAL7 material) override;
    STDMETHOD(SetLight)(DWORD index, LPD3DLIGHT7 light) override;
    STDMETHOD(GetLight)(DWORD index, LPD3DLIGHT7 light) override;
    STDMETHOD(LightEnable)(DWORD index, BOOL enable) override;
    STDMETHOD(GetLightEnable)(DWORD index, BOOL* enable) override;
    STDMETHOD(DrawIndexedPrimitive)(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID vertices, DWORD vertexCount,
                                    LPWORD indices, DWORD indexCount, DWORD flags) override;

    STDMETHOD(GetCaps)(LPD3DDEVICEDESC7) override { return D3D_OK; }
    STDMETHOD(BeginScene)() override { return D3D_OK; }
    STDMETHOD(EndScene)() override { return D3D_OK; }
    STDMETHOD(GetDirect3D)(LPDIRECT3D7* d3d) override
    {
        *d3d = NULL;
        return E_NOTIMPL;
    }
    STDMETHOD(SetRenderTarget)(LPDIRECTDRAWSURFACE7, DWORD) override { return D3D_OK; }
    STDMETHOD(GetRenderTarget)(LPDIRECTDRAWSURFACE7* target) override
    {
        *target = NULL;
        return E_NOTIMPL;
    }
    STDMETHOD(SetViewport)(LPD3DVIEWPORT7) override { return D3D_OK; }
    STDMETHOD(MultiplyTransform)(D3DTRANSFORMSTATETYPE, LPD3DMATRIX) override { return E_NOTIMPL; }
    STDMETHOD(GetViewport)(LPD3DVIEWPORT7) override { return E_NOTIMPL; }
    STDMETHOD(SetRenderState)(D3DRENDERSTATETYPE, DWORD) override { return D3D_OK; }
    STDMETHOD(GetRenderState)(D3DRENDERSTATETYPE, LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(DrawPrimitive)(D3DPRIMITIVETYPE, DWORD, LPVOID, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetTexture)(DWORD, LPDIRECTDRAWSURFACE7* texture) override
    {
        *texture = NULL;
        return D3D_OK;
    }
    STDMETHOD(SetTexture)(DWORD, LPDIRECTDRAWSURFACE7) override { return D3D_OK; }
    STDMETHOD(GetTextureStageState)(DWORD, D3DTEXTURESTAGESTATETYPE, LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetTextureStageState)(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return D3D_OK; }

private:
    void UploadLights();

    unsigned program = 0;
    int uWorld = -1, uViewProjection = -1, uDiffuse = -1, uCoverage = -1;
    int uLightPosition = -1, uLightColor = -1, uLightAttenuation = -1;

    D3DMATRIX world{}, view{}, projection{};
    D3DMATERIAL7 material{};
    D3DLIGHT7 lights[kLightSlots]{};
    BOOL lightEnabled[kLightSlots]{};
    bool viewProjectionDirty = true;
    bool lightsDirty = true;
    bool coverageMode = false;
};
