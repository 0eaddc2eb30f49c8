// A Direct3D device that accepts every call and draws nothing: the trace
// tool steps the court on it, and the court's tests record on top of it.
#pragma once

#include <d3d.h>

// Answers each device call with a fixed result and keeps no state, so calls may come in any order
// and none affects a later one. The methods stay virtual, so a derived device can override just
// the calls it wants to observe and inherit the rest.
struct NullDevice : IDirect3DDevice7 {
    // Refuses every interface id, and clears the output first so the caller is not left holding a
    // stale pointer.
    STDMETHOD(QueryInterface)(REFIID, LPVOID* ppvObj) override
    {
        *ppvObj = NULL;
        return E_NOINTERFACE;
    }
    // Nothing is counted: the result is a constant 1 and Release never deletes, so the object's
    // owner decides its lifetime. The trace tool's main keeps it as a local variable.
    STDMETHOD_(ULONG, AddRef)() override { return 1; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetCaps)(LPD3DDEVICEDESC7) override { return D3D_OK; }
    STDMETHOD(BeginScene)() override { return D3D_OK; }
    STDMETHOD(EndScene)() override { return D3D_OK; }
    // Like the other getters here, reports success without writing through its pointer, so the
    // caller's variable keeps whatever it held before.
    STDMETHOD(GetDirect3D)(LPDIRECT3D7*) override { return D3D_OK; }
    STDMETHOD(SetRenderTarget)(LPDIRECTDRAWSURFACE7, DWORD) override { return D3D_OK; }
    STDMETHOD(GetRenderTarget)(LPDIRECTDRAWSURFACE7*) override { return D3D_OK; }
    STDMETHOD(Clear)(DWORD, LPD3DRECT, DWORD, D3DCOLOR, D3DVALUE, DWORD) override { return D3D_OK; }
    STDMETHOD(SetTransform)(D3DTRANSFORMSTATETYPE, LPD3DMATRIX) override { return D3D_OK; }
    STDMETHOD(GetTransform)(D3DTRANSFORMSTATETYPE, LPD3DMATRIX) override { return D3D_OK; }
    STDMETHOD(SetViewport)(LPD3DVIEWPORT7) override { return D3D_OK; }
    STDMETHOD(MultiplyTransform)(D3DTRANSFORMSTATETYPE, LPD3DMATRIX) override { return D3D_OK; }
    STDMETHOD(GetViewport)(LPD3DVIEWPORT7) override { return D3D_OK; }
    STDMETHOD(SetMaterial)(LPD3DMATERIAL7) override { return D3D_OK; }
    STDMETHOD(GetMaterial)(LPD3DMATERIAL7) override { return D3D_OK; }
    // Dropping the light loses nothing from the trace, because PrintBlock reads the lights from
    // g_scene and not from the device.
    STDMETHOD(SetLight)(DWORD, LPD3DLIGHT7) override { return D3D_OK; }
    STDMETHOD(GetLight)(DWORD, LPD3DLIGHT7) override { return D3D_OK; }
    STDMETHOD(SetRenderState)(D3DRENDERSTATETYPE, DWORD) override { return D3D_OK; }
    STDMETHOD(GetRenderState)(D3DRENDERSTATETYPE, LPDWORD) override { return D3D_OK; }
    STDMETHOD(DrawPrimitive)(D3DPRIMITIVETYPE, DWORD, LPVOID, DWORD, DWORD) override { return D3D_OK; }
    // The vertex and index pointers are never read.
    STDMETHOD(DrawIndexedPrimitive)(D3DPRIMITIVETYPE, DWORD, LPVOID, DWORD, LPWORD, DWORD, DWORD) override
    {
        return D3D_OK;
    }
    STDMETHOD(GetTexture)(DWORD, LPDIRECTDRAWSURFACE7*) override { return D3D_OK; }
    STDMETHOD(SetTexture)(DWORD, LPDIRECTDRAWSURFACE7) override { return D3D_OK; }
    STDMETHOD(GetTextureStageState)(DWORD, D3DTEXTURESTAGESTATETYPE, LPDWORD) override { return D3D_OK; }
    STDMETHOD(SetTextureStageState)(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return D3D_OK; }
    STDMETHOD(LightEnable)(DWORD, BOOL) override { return D3D_OK; }
    STDMETHOD(GetLightEnable)(DWORD, BOOL*) override { return D3D_OK; }
};

