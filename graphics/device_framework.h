// The device framework: the one object that brings DirectDraw 7 and a
// Direct3D 7 device up on a window and takes them down again.
//
// Full screen it takes the display exclusively, sets its own mode and builds
// a primary flipping chain with one back buffer; windowed it shares the
// primary surface, clipped to the window, and renders into an off-screen
// back buffer of the client size that is blitted into the window's screen
// rectangle. Either way a depth buffer may be attached to the back buffer.
//
// Invariants:
// - Closed (after construction, Close, or a failed Open): every interface
//   field is null. Open: directDraw, direct3D, device, primarySurface and
//   backBuffer are set, depthBuffer when one was asked for and needed.
// - Each non-null interface field holds references this object releases in
//   Close, in a fixed order. The full-screen back buffer is fetched from its
//   chain and given one more reference; the windowed clipper is not kept
//   (the primary surface holds it).
// - Every failure of Open maps to the code of its step (DDERR_OUTOFVIDEOMEMORY
//   from a surface creation passes through), and a failed Open closes the
//   instance, so the owner's next fall-back starts from Closed.
// - window, fullScreen, the sizes, presentRect and memoryPlacement survive
//   Close; they describe the last attempt.
#pragma once

#include <d3d.h>
#include <ddraw.h>
#include <windows.h>

constexpr HRESULT DfErrDirectDraw = static_cast<HRESULT>(0x82000001);
constexpr HRESULT DfErrCooperativeLevel = static_cast<HRESULT>(0x82000002);
constexpr HRESULT DfErrDirect3D = static_cast<HRESULT>(0x82000003);
constexpr HRESULT DfErrDevice = static_cast<HRESULT>(0x82000004);
constexpr HRESULT DfErrDepthBuffer = static_cast<HRESULT>(0x82000005);
constexpr HRESULT DfErrViewport = static_cast<HRESULT>(0x82000007);
constexpr HRESULT DfErrPrimary = static_cast<HRESULT>(0x82000008);
constexpr HRESULT DfErrClipper = static_cast<HRESULT>(0x82000009);
constexpr HRESULT DfErrDisplayMode = static_cast<HRESULT>(0x8200000a);
constexpr HRESULT DfErrBackBuffer = static_cast<HRESULT>(0x8200000b);
constexpr HRESULT DfErrStillReferenced = static_cast<HRESULT>(0x8200000c);
constexpr HRESULT DfErrPaletteDesktop = static_cast<HRESULT>(0x8200000e);
constexpr HRESULT DfErrNotOpen = static_cast<HRESULT>(0x8200000f);

// Open flags; other bits are ignored.
constexpr DWORD OpenFlagFullScreen = 0x1;
constexpr DWORD OpenFlagDepthBuffer = 0x4;

struct DeviceFramework {
    HWND window;
    int fullScreen;
    LONG targetWidth;
    LONG targetHeight;
    RECT presentRect;  // screen coordinates; the windowed blit's destination
    LPDIRECTDRAW7 directDraw;
    LPDIRECT3D7 direct3D;
    LPDIRECT3DDEVICE7 device;
    LPDIRECTDRAWSURFACE7 primarySurface;
    LPDIRECTDRAWSURFACE7 backBuffer;
    LPDIRECTDRAWSURFACE7 depthBuffer;
    DWORD memoryPlacement;  // DDSCAPS_VIDEOMEMORY or DDSCAPS_SYSTEMMEMORY, for the depth buffer

    DeviceFramework();
    ~DeviceFramework();
    DeviceFramework(const DeviceFramework&) = delete;
    DeviceFramework& operator=(const DeviceFramework&) = delete;

    // driverGuid null means the active display driver. mode is required full
    // screen and not read windowed.
    HRESULT Open(HWND window, GUID* driverGuid, const GUID* deviceGuid, DDSURFACEDESC2* mode, DWORD flags);
    HRESULT PresentFrame();
    HRESULT RecoverSurfaces();
    HRESULT Close();

private:
    HRESULT OpenDirectDraw(GUID* driverGuid);
    HRESULT BuildFullScreenChain(const DDSURFACEDESC2* mode);
    HRESULT BuildWindowedTargets();
    HRESULT OpenRenderDevice(const GUID* deviceGuid);
    HRESULT AttachDepthBuffer(const GUID* deviceGuid);
    static HRESULT CALLBACK MatchDepthFormat(LPDDPIXELFORMAT candidate, LPVOID wanted);
};
