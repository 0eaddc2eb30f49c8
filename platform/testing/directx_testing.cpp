// Test hooks for the DirectX stand-in; see directx_testing.h.
#include "testing/directx_testing.h"

#include <type_traits>

#include "directx/gl/gl_context.h"
#include "directx/gl/gl_probe.h"
#include "directx/software/raster.h"

namespace directx_testing {

using namespace directx;

// Steers and inspects the emulated adapter by editing g_dx, the shared state of the DirectX code.
// A test usually builds a profile and installs it, may arm failures or hand the display to a
// pretend outside owner, then reads back mode, ownership and live counts. Ownership moves between
// the owner and suspended slots, with otherOwner telling whether the outside program holds the
// display.
AdapterProfile DefaultProfile() { return directx::DefaultProfile(); }

AdapterProfile MakeProfile(int width, int height, int bpp) {
    AdapterProfile p;
    p.desktop = {width, height, bpp};
    p.refreshHz = 0;
    static const int sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
    for (const auto& s : sizes)
        for (int b : {16, 32}) p.modes.push_back({s[0], s[1], b});
    // Added even when the size is already listed, so MakeProfile(800, 600, 16) has 800x600 twice
    // in each depth.
    for (int b : {16, 32}) p.modes.push_back({width, height, b});
    p.depthFormats = {DepthFormat(16, 0xFFFF), DepthFormat(32, 0x00FFFFFF), DepthFormat(32, 0x00FFFFFF, 8, 0xFF000000),
                      DepthFormat(24, 0x00FFFFFF)};
    p.rasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_SUBPIXEL;
    return p;
}

void SetProfile(const AdapterProfile& profile) {
    g_dx.profile = profile;
    g_dx.profileSet = true;
    // With no exclusive owner the emulated mode follows the new desktop at once; an owner keeps
    // the mode it has.
    if (g_dx.display.owner == nullptr) g_dx.display.current = profile.desktop;
}

DDPIXELFORMAT DepthFormat(DWORD totalBits, DWORD zMask, DWORD stencilBits, DWORD stencilMask) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof(DDPIXELFORMAT);
    pf.dwFlags = DDPF_ZBUFFER | (stencilBits ? DDPF_STENCILBUFFER : 0);
    pf.dwZBufferBitDepth = totalBits;
    pf.dwStencilBitDepth = stencilBits;
    pf.dwZBitMask = zMask;
    pf.dwStencilBitMask = stencilMask;
    return pf;
}

void InjectFailure(Call call, HRESULT result, int skip, int count) {
    // One slot per kind of call: a second injection for the same call replaces the first,
    // including its remaining skip and count.
    g_dx.failures[static_cast<int>(call)] = Failure{result, skip, count};
}

void TakeDisplay() {
    DisplayState& d = g_dx.display;
    if (d.otherOwner) return;
    d.otherOwner = true;
    if (d.owner) {
        // The owner is parked, not dropped, so that ReturnDisplay can put the same object back.
        d.suspended = d.owner;
        d.owner = nullptr;
    }
    d.current = ActiveProfile().desktop;
    LoseSurfaces(nullptr);
}

void ReturnDisplay() {
    DisplayState& d = g_dx.display;
    if (!d.otherOwner) return;
    d.otherOwner = false;
    if (d.suspended) {
        d.owner = d.suspended;
        d.suspended = nullptr;
        // Only an owner that had set a mode gets it back; otherwise the desktop mode set by
        // TakeDisplay stays.
        if (d.owner->modeSet) d.current = d.owner->mode;
    }
}

Mode CurrentMode() {
    ActiveProfile();
    return g_dx.display.current;
}

bool DisplayOwned() { return g_dx.display.owner != nullptr; }

LiveCounts Live() { return {g_dx.liveObjects, g_dx.liveSurfaces, g_dx.liveDevices, g_dx.liveClippers}; }

void UseScalarRaster(bool on) { directx::g_scalarRaster = on; }

bool GlDeviceAvailable() { return GlReady(); }

bool GlRendererIsSoftware() { return GlReady() && Gl().software; }

AdapterProfile WithGlDevice(AdapterProfile p) {
    p.hardware = p.hardwareTnL = p.gl = true;
    p.videoMemoryBytes = GlReady() ? Gl().videoMemory : 0;
    return p;
}

void DropGlContext() {
    GlTearDown(false);
    Gl().declined = false;
    Gl().probed = Gl().probedHardware = false;
}

namespace {

uint64_t g_nullCalls = 0;
GlApi g_realApi;
bool g_nullGl = false;

template <class F>
struct NullGl;
template <class R, class... A>
struct NullGl<R (*)(A...)> {
    static R Call(A...) {
        ++g_nullCalls;
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

}  // namespace

void UseNullGl(bool on) {
    GlApi& f = Gl().api;
    if (on == g_nullGl) return;
    g_nullGl = on;
    if (!on) {
        f = g_realApi;
        return;
    }
    g_realApi = f;
#define PLONKADE_NULL(ret, name, params) f.gl##name = &NullGl<decltype(f.gl##name)>::Call;
    GL_API_FUNCTIONS(PLONKADE_NULL)
    GL_API_OPTIONAL(PLONKADE_NULL)
#undef PLONKADE_NULL
    // Read-backs take the driver's direct RGB565 path, as llvmpipe's do.
    f.glGetIntegerv = [](GLenum what, GLint* v) {
        ++g_nullCalls;
        *v = what == GL_IMPLEMENTATION_COLOR_READ_FORMAT ? GL_RGB
             : what == GL_IMPLEMENTATION_COLOR_READ_TYPE ? GL_UNSIGNED_SHORT_5_6_5
                                                         : 0;
    };
}

uint64_t NullGlCalls() { return g_nullCalls; }

void SetRenderNodeFolder(const char* folder) { directx::SetRenderNodeFolder(folder); }

bool GlContextHeld() { return Gl().context != EGL_NO_CONTEXT; }

bool OnGl(IDirectDrawSurface7* s) { return s && AsSurface(s)->OnGl(); }

void Reset() {
    ResetRoot();
    directx::g_scalarRaster = false;
}

}  // namespace directx_testing
