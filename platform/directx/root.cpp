// The DirectX stand-in's root record and the adapter profile.
//
// The default profile tells the truth about this platform: the display's
// desktop mode and refresh, every listed mode (plus the desktop's own size)
// at 16 and 32 bits, no hardware 3D device and so no video memory, the
// software device's depth formats in its own order, and the raster caps of
// the software rasteriser. Where an OpenGL ES device is offered
// (gl_context.h says when), it is the hardware device, with the GL
// context's video memory. Tests replace it through directx_testing.
#include "directx/dx_internal.h"

#include "directx/gl/gl_context.h"
#include "display/display.h"

namespace directx {

// Holds the process-wide state in one record: the active profile, the injected failures and the
// display's state. The profile is built on the first call to ActiveProfile and again on the first
// call after ResetRoot. The remaining functions translate between pixel kinds, bit depths and
// DDPIXELFORMAT. FillPixelFormat and KindOfColourFormat must keep the same masks, or a format
// written by one would no longer be recognised by the other.
Root g_dx;

namespace {

DDPIXELFORMAT DepthFormat(DWORD bits, DWORD zMask, DWORD stencilBits, DWORD stencilMask) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof(DDPIXELFORMAT);
    pf.dwFlags = DDPF_ZBUFFER | (stencilBits ? DDPF_STENCILBUFFER : 0);
    pf.dwZBufferBitDepth = bits;
    pf.dwStencilBitDepth = stencilBits;
    pf.dwZBitMask = zMask;
    pf.dwStencilBitMask = stencilMask;
    return pf;
}

}  // namespace

Profile DefaultProfile() {
    Profile p;
    if (display::Ensure()) {
        display::DesktopMode d = display::GetDesktopMode();
        p.desktop = {d.width, d.height, d.bitsPerPixel};
        p.refreshHz = display::RefreshHz();
    }
    static const int sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
    bool desktopListed = false;
    for (const auto& s : sizes) {
        if (s[0] == p.desktop.width && s[1] == p.desktop.height) desktopListed = true;
        for (int bpp : {16, 32}) p.modes.push_back({s[0], s[1], bpp});
    }
    if (!desktopListed && p.desktop.width > 0)
        for (int bpp : {16, 32}) p.modes.push_back({p.desktop.width, p.desktop.height, bpp});
    p.depthFormats = {DepthFormat(16, 0xFFFF, 0, 0), DepthFormat(32, 0x00FFFFFF, 0, 0),
                      DepthFormat(32, 0x00FFFFFF, 8, 0xFF000000), DepthFormat(24, 0x00FFFFFF, 0, 0)};
    p.rasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_SUBPIXEL;
    if (p.desktop.width > 0 && GlOffered()) {
        p.hardware = p.hardwareTnL = p.gl = true;
        p.videoMemoryBytes = Gl().videoMemory;
    }
    return p;
}

const Profile& ActiveProfile() {
    if (!g_dx.profileSet) {
        g_dx.profile = DefaultProfile();
        g_dx.profileSet = true;
        g_dx.display.current = g_dx.profile.desktop;
    }
    return g_dx.profile;
}

// With skip 2 and count 1, two calls pass, the third returns the result and the fourth passes
// again. A negative count is never decremented, so once skip runs out the failure is permanent.
HRESULT Injected(Call call) {
    Failure& f = g_dx.failures[static_cast<int>(call)];
    if (f.count == 0) return S_OK;
    if (f.skip > 0) {
        --f.skip;
        return S_OK;
    }
    if (f.count > 0) --f.count;
    return f.result;
}

void ResetRoot() {
    g_dx.profileSet = false;
    g_dx.profile = Profile{};
    for (Failure& f : g_dx.failures) f = Failure{};
    g_dx.display.otherOwner = false;
    g_dx.display.suspended = nullptr;
    // While a surface owner still holds the display, its current mode stays as it is.
    if (g_dx.display.owner == nullptr) g_dx.display.current = Mode{};
}

bool IsSizeOfSurfaceDesc(DWORD size) {
    return size == DDSURFACEDESC2_SIZE_32BIT || size == sizeof(DDSURFACEDESC2);
}

// Z24 takes four bytes like Z32, and a kind without pixels gives 0.
int BytesPerPixel(PixelKind kind) {
    switch (kind) {
        case PixelKind::RGB565:
        case PixelKind::Z16: return 2;
        case PixelKind::XRGB8888:
        case PixelKind::Z24:
        case PixelKind::Z32: return 4;
        default: return 0;
    }
}

PixelKind KindOfBpp(int bpp) {
    if (bpp == 16) return PixelKind::RGB565;
    if (bpp == 32) return PixelKind::XRGB8888;
    return PixelKind::None;
}

void FillPixelFormat(PixelKind kind, DDPIXELFORMAT* pf) {
    *pf = DDPIXELFORMAT{};
    pf->dwSize = sizeof(DDPIXELFORMAT);
    switch (kind) {
        case PixelKind::RGB565:
            pf->dwFlags = DDPF_RGB;
            pf->dwRGBBitCount = 16;
            pf->dwRBitMask = 0xF800;
            pf->dwGBitMask = 0x07E0;
            pf->dwBBitMask = 0x001F;
            break;
        case PixelKind::XRGB8888:
            pf->dwFlags = DDPF_RGB;
            pf->dwRGBBitCount = 32;
            pf->dwRBitMask = 0x00FF0000;
            pf->dwGBitMask = 0x0000FF00;
            pf->dwBBitMask = 0x000000FF;
            break;
        default: break;
    }
}

// The masks must match exactly. Alpha is refused only at 32 bits, where the colour masks leave a
// byte free.
PixelKind KindOfColourFormat(const DDPIXELFORMAT& pf) {
    if ((pf.dwFlags & DDPF_RGB) == 0 || (pf.dwFlags & (DDPF_PALETTEINDEXED8 | DDPF_FOURCC | DDPF_ZBUFFER)))
        return PixelKind::None;
    if (pf.dwRGBBitCount == 16 && pf.dwRBitMask == 0xF800 && pf.dwGBitMask == 0x07E0 && pf.dwBBitMask == 0x001F)
        return PixelKind::RGB565;
    if (pf.dwRGBBitCount == 32 && pf.dwRBitMask == 0x00FF0000 && pf.dwGBitMask == 0x0000FF00 &&
        pf.dwBBitMask == 0x000000FF && (pf.dwFlags & DDPF_ALPHAPIXELS) == 0)
        return PixelKind::XRGB8888;
    return PixelKind::None;
}

}  // namespace directx
