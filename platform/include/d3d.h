// Direct3D 7: the IDirect3D7 factory reached from a DirectDraw object and
// the IDirect3DDevice7 that draws into a surface, with their GUIDs and
// result codes.
#pragma once

#include <d3dcaps.h>
#include <d3dtypes.h>
#include <ddraw.h>

// Declares the drawing side of the graphics API as abstract COM classes, so callers hold interface
// pointers and reach an implementation through virtual calls. IDirect3D7 reports device kinds and
// depth formats and creates an IDirect3DDevice7 on a DirectDraw surface. The device keeps
// transforms, lights, material, textures and render states between calls, and a draw uses the
// values last set. Draw calls belong between BeginScene and EndScene. Results are HRESULTs built
// with ddraw.h's macro, so both APIs share one facility and their codes differ by number alone.
#define D3D_OK DD_OK
#define D3DERR_INVALID_DEVICE MAKE_DDHRESULT(705)
#define D3DERR_INITFAILED MAKE_DDHRESULT(706)
#define D3DERR_SCENE_IN_SCENE MAKE_DDHRESULT(730)
#define D3DERR_SCENE_NOT_IN_SCENE MAKE_DDHRESULT(731)
#define D3DERR_SCENE_BEGIN_FAILED MAKE_DDHRESULT(732)
#define D3DERR_SCENE_END_FAILED MAKE_DDHRESULT(733)
#define D3DERR_SURFACENOTINVIDMEM MAKE_DDHRESULT(747)
#define D3DERR_LIGHT_SET_FAILED MAKE_DDHRESULT(750)
#define D3DERR_LIGHTHASVIEWPORT MAKE_DDHRESULT(751)
#define D3DERR_ZBUFF_NEEDS_SYSTEMMEMORY MAKE_DDHRESULT(770)
#define D3DERR_ZBUFF_NEEDS_VIDEOMEMORY MAKE_DDHRESULT(771)
#define D3DERR_INVALIDVERTEXFORMAT MAKE_DDHRESULT(2048)
#define D3DERR_INVALIDPRIMITIVETYPE MAKE_DDHRESULT(2049)
// 2156 is 0x86C, so this expands to 0x8876086C; the top bit makes FAILED true.
#define D3DERR_INVALIDCALL MAKE_DDHRESULT(2156)
#define D3DERR_NOTINBEGIN MAKE_DDHRESULT(2158)
#define D3DERR_INVALIDMATRIX MAKE_DDHRESULT(2160)

PLATFORM_EXTERN_C const GUID IID_IDirect3D7;
PLATFORM_EXTERN_C const GUID IID_IDirect3DDevice7;
// These name device kinds, not interfaces: one of them goes to CreateDevice as rclsid, while the
// two IIDs above are for QueryInterface.
PLATFORM_EXTERN_C const GUID IID_IDirect3DHALDevice;
PLATFORM_EXTERN_C const GUID IID_IDirect3DTnLHalDevice;
PLATFORM_EXTERN_C const GUID IID_IDirect3DRGBDevice;
PLATFORM_EXTERN_C const GUID IID_IDirect3DRefDevice;
PLATFORM_EXTERN_C const GUID IID_IDirect3DMMXDevice;

struct IDirect3D7;
struct IDirect3DDevice7;
typedef IDirect3D7* LPDIRECT3D7;
typedef IDirect3DDevice7* LPDIRECT3DDEVICE7;

// Returning DDENUMRET_OK continues the enumeration and DDENUMRET_CANCEL ends it; DD_OK is zero, so
// it also means cancel.
typedef HRESULT(CALLBACK* LPD3DENUMDEVICESCALLBACK7)(LPSTR lpDeviceDescription, LPSTR lpDeviceName,
                                                     LPD3DDEVICEDESC7, LPVOID);
typedef HRESULT(CALLBACK* LPD3DENUMPIXELFORMATSCALLBACK)(LPDDPIXELFORMAT lpDDPixFmt, LPVOID lpContext);

struct IDirect3D7 : public IUnknown {
    STDMETHOD(EnumDevices)(LPD3DENUMDEVICESCALLBACK7 lpEnumDevicesCallback, LPVOID lpUserArg) PURE;
    // The surface becomes the render target, so it has to be created with DDSCAPS_3DDEVICE, and a
    // depth buffer is attached to it beforehand.
    STDMETHOD(CreateDevice)(REFCLSID rclsid, LPDIRECTDRAWSURFACE7 lpDDS, LPDIRECT3DDEVICE7* lplpD3DDevice) PURE;
    STDMETHOD(EnumZBufferFormats)(REFCLSID riidDevice, LPD3DENUMPIXELFORMATSCALLBACK lpEnumCallback,
                                  LPVOID lpContext) PURE;
    STDMETHOD(EvictManagedTextures)() PURE;
};

struct IDirect3DDevice7 : public IUnknown {
    STDMETHOD(GetCaps)(LPD3DDEVICEDESC7 lpD3DHWDevDesc) PURE;
    // Scenes do not nest: a second BeginScene before EndScene is what D3DERR_SCENE_IN_SCENE
    // reports.
    STDMETHOD(BeginScene)() PURE;
    STDMETHOD(EndScene)() PURE;
    STDMETHOD(GetDirect3D)(LPDIRECT3D7* lplpD3D) PURE;
    STDMETHOD(SetRenderTarget)(LPDIRECTDRAWSURFACE7 lpNewRenderTarget, DWORD dwFlags) PURE;
    STDMETHOD(GetRenderTarget)(LPDIRECTDRAWSURFACE7* lplpRenderTarget) PURE;
    // A count of zero with null rectangles clears the whole viewport; dwFlags selects which of
    // colour, depth and stencil are touched.
    STDMETHOD(Clear)(DWORD dwCount, LPD3DRECT lpRects, DWORD dwFlags, D3DCOLOR dwColor, D3DVALUE dvZ,
                     DWORD dwStencil) PURE;
    STDMETHOD(SetTransform)(D3DTRANSFORMSTATETYPE dtstTransformStateType, LPD3DMATRIX lpD3DMatrix) PURE;
    STDMETHOD(GetTransform)(D3DTRANSFORMSTATETYPE dtstTransformStateType, LPD3DMATRIX lpD3DMatrix) PURE;
    STDMETHOD(SetViewport)(LPD3DVIEWPORT7 lpViewport) PURE;
    STDMETHOD(MultiplyTransform)(D3DTRANSFORMSTATETYPE dtstTransformStateType, LPD3DMATRIX lpD3DMatrix) PURE;
    STDMETHOD(GetViewport)(LPD3DVIEWPORT7 lpViewport) PURE;
    STDMETHOD(SetMaterial)(LPD3DMATERIAL7 lpMaterial) PURE;
    STDMETHOD(GetMaterial)(LPD3DMATERIAL7 lpMaterial) PURE;
    // Storing a light does not switch it on; LightEnable does that for the same index.
    STDMETHOD(SetLight)(DWORD dwLightIndex, LPD3DLIGHT7 lpLight) PURE;
    STDMETHOD(GetLight)(DWORD dwLightIndex, LPD3DLIGHT7 lpLight) PURE;
    STDMETHOD(SetRenderState)(D3DRENDERSTATETYPE dwRenderStateType, DWORD dwRenderState) PURE;
    STDMETHOD(GetRenderState)(D3DRENDERSTATETYPE dwRenderStateType, LPDWORD lpdwRenderState) PURE;
    // No stride is passed: the vertex size follows from the format bits in dwVertexTypeDesc, so
    // the caller's struct must match them exactly.
    STDMETHOD(DrawPrimitive)(D3DPRIMITIVETYPE dptPrimitiveType, DWORD dwVertexTypeDesc, LPVOID lpvVertices,
                             DWORD dwVertexCount, DWORD dwFlags) PURE;
    // Indices are 16-bit and count from lpvVertices. A quad as a triangle list has dwVertexCount 4
    // and dwIndexCount 6.
    STDMETHOD(DrawIndexedPrimitive)(D3DPRIMITIVETYPE d3dptPrimitiveType, DWORD dwVertexTypeDesc,
                                    LPVOID lpvVertices, DWORD dwVertexCount, LPWORD lpwIndices,
                                    DWORD dwIndexCount, DWORD dwFlags) PURE;
    // By the COM rule the returned texture carries a reference that the caller must release.
    STDMETHOD(GetTexture)(DWORD dwStage, LPDIRECTDRAWSURFACE7* lplpTexture) PURE;
    STDMETHOD(SetTexture)(DWORD dwStage, LPDIRECTDRAWSURFACE7 lpTexture) PURE;
    STDMETHOD(GetTextureStageState)(DWORD dwStage, D3DTEXTURESTAGESTATETYPE dwState, LPDWORD lpdwValue) PURE;
    STDMETHOD(SetTextureStageState)(DWORD dwStage, D3DTEXTURESTAGESTATETYPE dwState, DWORD dwValue) PURE;
    STDMETHOD(LightEnable)(DWORD dwLightIndex, BOOL bEnable) PURE;
    STDMETHOD(GetLightEnable)(DWORD dwLightIndex, BOOL* pbEnable) PURE;
};
