// The device framework's open, present and close paths. See the header for
// the object's states and ownership rules.
//
// Open runs four steps in order (DirectDraw, the surfaces of one kind of
// open, the render device, the depth buffer); the first failure closes what
// was built and is returned. A palettised desktop refuses both kinds of
// open, judged on the desktop's own mode before any mode change.
#include "device_framework.h"

#include <string.h>

namespace {

bool IsHardwareDevice(const GUID* deviceGuid) {
    return memcmp(deviceGuid, &IID_IDirect3DHALDevice, sizeof(GUID)) == 0 ||
           memcmp(deviceGuid, &IID_IDirect3DTnLHalDevice, sizeof(GUID)) == 0;
}

// Surface creation keeps the out-of-video-memory result, so the owner can
// tell "too big for this card" from "this card cannot do it".
HRESULT SurfaceFailure(HRESULT result, HRESULT ownCode) {
    return result == DDERR_OUTOFVIDEOMEMORY ? result : ownCode;
}

template <typename Interface>
ULONG ReleaseAndClear(Interface*& field) {
    ULONG left = field->Release();
    field = nullptr;
    return left;
}

template <typename Interface>
void ReleaseIfSet(Interface*& field) {
    if (field) ReleaseAndClear(field);
}

}  // namespace

DeviceFramework::DeviceFramework()
    : window(nullptr),
      fullScreen(0),
      targetWidth(0),
      targetHeight(0),
      presentRect{0, 0, 0, 0},
      directDraw(nullptr),
      direct3D(nullptr),
      device(nullptr),
      primarySurface(nullptr),
      backBuffer(nullptr),
      depthBuffer(nullptr),
      memoryPlacement(0) {}

DeviceFramework::~DeviceFramework() { Close(); }

HRESULT DeviceFramework::Open(HWND newWindow, GUID* driverGuid, const GUID* deviceGuid, DDSURFACEDESC2* mode,
                              DWORD flags) {
    if (!newWindow || !deviceGuid || ((flags & OpenFlagFullScreen) && !mode)) return E_INVALIDARG;

    // The owner opens only closed instances; should one still be open, its
    // references go back before the fields are overwritten.
    Close();

    window = newWindow;
    fullScreen = (flags & OpenFlagFullScreen) ? 1 : 0;
    memoryPlacement = IsHardwareDevice(deviceGuid) ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY;

    HRESULT result = OpenDirectDraw(driverGuid);
    if (SUCCEEDED(result)) result = fullScreen ? BuildFullScreenChain(mode) : BuildWindowedTargets();
    if (SUCCEEDED(result)) result = OpenRenderDevice(deviceGuid);
    if (SUCCEEDED(result) && (flags & OpenFlagDepthBuffer)) result = AttachDepthBuffer(deviceGuid);
    if (FAILED(result)) {
        Close();
        return result;
    }
    return S_OK;
}

HRESULT DeviceFramework::OpenDirectDraw(GUID* driverGuid) {
    if (FAILED(DirectDrawCreateEx(driverGuid, reinterpret_cast<LPVOID*>(&directDraw), IID_IDirectDraw7, nullptr)))
        return DfErrDirectDraw;

    DWORD level = fullScreen ? (DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE | DDSCL_FPUSETUP)
                             : (DDSCL_NORMAL | DDSCL_FPUSETUP);
    if (FAILED(directDraw->SetCooperativeLevel(window, level))) return DfErrCooperativeLevel;

    // A display object that cannot say what the desktop is showing is as
    // unusable as one that cannot be created; its description is not read.
    DDSURFACEDESC2 desktop;
    memset(&desktop, 0, sizeof(desktop));
    desktop.dwSize = sizeof(desktop);
    if (FAILED(directDraw->GetDisplayMode(&desktop))) return DfErrDirectDraw;
    if (desktop.ddpfPixelFormat.dwRGBBitCount <= 8) return DfErrPaletteDesktop;
    return S_OK;
}

HRESULT DeviceFramework::BuildFullScreenChain(const DDSURFACEDESC2* mode) {
    presentRect = RECT{0, 0, static_cast<LONG>(mode->dwWidth), static_cast<LONG>(mode->dwHeight)};
    targetWidth = presentRect.right - presentRect.left;
    targetHeight = presentRect.bottom - presentRect.top;

    if (FAILED(directDraw->SetDisplayMode(targetWidth, targetHeight, mode->ddpfPixelFormat.dwRGBBitCount,
                                          mode->dwRefreshRate, 0)))
        return DfErrDisplayMode;

    DDSURFACEDESC2 chain;
    memset(&chain, 0, sizeof(chain));
    chain.dwSize = sizeof(chain);
    chain.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    chain.dwBackBufferCount = 1;
    chain.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    HRESULT result = directDraw->CreateSurface(&chain, &primarySurface, nullptr);
    if (FAILED(result)) return SurfaceFailure(result, DfErrPrimary);

    DDSCAPS2 backCaps = {DDSCAPS_BACKBUFFER, 0, 0, {0}};
    if (FAILED(primarySurface->GetAttachedSurface(&backCaps, &backBuffer))) return DfErrBackBuffer;
    backBuffer->AddRef();
    return S_OK;
}

HRESULT DeviceFramework::BuildWindowedTargets() {
    GetClientRect(window, &presentRect);
    POINT topLeft = {presentRect.left, presentRect.top};
    POINT bottomRight = {presentRect.right, presentRect.bottom};
    ClientToScreen(window, &topLeft);
    ClientToScreen(window, &bottomRight);
    presentRect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    targetWidth = presentRect.right - presentRect.left;
    targetHeight = presentRect.bottom - presentRect.top;

    DDSURFACEDESC2 desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    HRESULT result = directDraw->CreateSurface(&desc, &primarySurface, nullptr);
    if (FAILED(result)) return SurfaceFailure(result, DfErrPrimary);

    LPDIRECTDRAWCLIPPER clipper = nullptr;
    if (FAILED(directDraw->CreateClipper(0, &clipper, nullptr))) return DfErrClipper;
    clipper->SetHWnd(0, window);
    primarySurface->SetClipper(clipper);
    clipper->Release();

    // The platform chooses where the back buffer lives.
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.dwWidth = static_cast<DWORD>(targetWidth);
    desc.dwHeight = static_cast<DWORD>(targetHeight);
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
    result = directDraw->CreateSurface(&desc, &backBuffer, nullptr);
    if (FAILED(result)) return SurfaceFailure(result, DfErrBackBuffer);
    return S_OK;
}

HRESULT DeviceFramework::OpenRenderDevice(const GUID* deviceGuid) {
    if (FAILED(directDraw->QueryInterface(IID_IDirect3D7, reinterpret_cast<LPVOID*>(&direct3D))))
        return DfErrDirect3D;
    if (FAILED(direct3D->CreateDevice(*deviceGuid, backBuffer, &device))) return DfErrDevice;

    D3DVIEWPORT7 viewport = {0, 0, static_cast<DWORD>(targetWidth), static_cast<DWORD>(targetHeight), 0.0f, 1.0f};
    if (FAILED(device->SetViewport(&viewport))) return DfErrViewport;
    return S_OK;
}

HRESULT DeviceFramework::AttachDepthBuffer(const GUID* deviceGuid) {
    D3DDEVICEDESC7 caps;
    memset(&caps, 0, sizeof(caps));
    if (FAILED(device->GetCaps(&caps))) return DfErrDepthBuffer;
    if (caps.dpcTriCaps.dwRasterCaps & D3DPRASTERCAPS_ZBUFFERLESSHSR) return S_OK;

    DDSURFACEDESC2 desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    backBuffer->GetSurfaceDesc(&desc);
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | memoryPlacement;

    // dwZBufferBitDepth shares its member with dwRGBBitCount, so the first
    // search asks for the back buffer's colour depth; a zero dwSize marks
    // "nothing found yet" until MatchDepthFormat copies a format in.
    desc.ddpfPixelFormat.dwSize = 0;
    if (FAILED(direct3D->EnumZBufferFormats(*deviceGuid, MatchDepthFormat, &desc.ddpfPixelFormat)))
        return DfErrDepthBuffer;
    if (desc.ddpfPixelFormat.dwSize == 0) {
        desc.ddpfPixelFormat.dwZBufferBitDepth = 16;
        if (FAILED(direct3D->EnumZBufferFormats(*deviceGuid, MatchDepthFormat, &desc.ddpfPixelFormat)))
            return DfErrDepthBuffer;
        if (desc.ddpfPixelFormat.dwSize == 0) return DfErrDepthBuffer;
    }

    HRESULT result = directDraw->CreateSurface(&desc, &depthBuffer, nullptr);
    if (FAILED(result)) return SurfaceFailure(result, DfErrDepthBuffer);
    if (FAILED(backBuffer->AddAttachedSurface(depthBuffer))) return DfErrDepthBuffer;
    // Rebinding picks up the attached depth buffer; render states stay as
    // the device and the scene set them.
    if (FAILED(device->SetRenderTarget(backBuffer, 0))) return DfErrDepthBuffer;
    return S_OK;
}

HRESULT CALLBACK DeviceFramework::MatchDepthFormat(LPDDPIXELFORMAT candidate, LPVOID context) {
    LPDDPIXELFORMAT wanted = static_cast<LPDDPIXELFORMAT>(context);
    if (candidate->dwZBufferBitDepth != wanted->dwZBufferBitDepth) return D3DENUMRET_OK;
    memcpy(wanted, candidate, sizeof(DDPIXELFORMAT));
    return D3DENUMRET_CANCEL;
}

HRESULT DeviceFramework::PresentFrame() {
    if (!primarySurface) return DfErrNotOpen;
    if (fullScreen) return primarySurface->Flip(nullptr, DDFLIP_WAIT);
    return primarySurface->Blt(&presentRect, backBuffer, nullptr, DDBLT_WAIT, nullptr);
}

HRESULT DeviceFramework::RecoverSurfaces() {
    if (directDraw) directDraw->RestoreAllSurfaces();
    return S_OK;
}

HRESULT DeviceFramework::Close() {
    ULONG deviceLeft = 0;
    ULONG directDrawLeft = 0;
    if (directDraw) directDraw->SetCooperativeLevel(window, DDSCL_NORMAL);
    if (device) deviceLeft = ReleaseAndClear(device);
    ReleaseIfSet(backBuffer);
    ReleaseIfSet(depthBuffer);
    ReleaseIfSet(primarySurface);
    ReleaseIfSet(direct3D);
    // Releasing the display object gives the desktop its own mode back.
    if (directDraw) directDrawLeft = ReleaseAndClear(directDraw);
    return (deviceLeft != 0 || directDrawLeft != 0) ? DfErrStillReferenced : S_OK;
}
