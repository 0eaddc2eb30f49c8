// IDirect3D7 (the factory side of the DirectDraw object) and the state
// methods of the software device: creation, caps, scenes, render target,
// clear, transforms, viewport, material, lights, render and texture-stage
// states. Drawing is in draw.cpp.
//
// Device kinds: the RGB device always exists; the HAL and TnL HAL GUIDs are
// served by the same rasteriser only when the adapter profile grants
// hardware, and then need video-memory targets as real hardware does.
#include <cfloat>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstring>
#include <new>

#include "directx/device/device.h"
#include "directx/ddraw/residency.h"
#include "directx/device/pipeline.h"
#include "directx/gl/gl_device.h"
#include "directx/gl/gl_context.h"
#include "directx/ddraw/pixels.h"

namespace directx {

namespace {

// Whether any index is >= vertCount (1..65536).
bool IndexOutOfRange(const WORD* indices, DWORD count, DWORD vertCount) {
    const unsigned last = vertCount - 1;  // largest valid index, at most 65535
    DWORD k = 0;
    unsigned bad = 0;
#if defined(__SSE2__)
    const __m128i limit = _mm_set1_epi16(static_cast<short>(static_cast<uint16_t>(last)));
    __m128i over = _mm_setzero_si128();
    for (; k + 8 <= count; k += 8)
        over = _mm_or_si128(over, _mm_subs_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + k)), limit));
    bad = _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) != 0xFFFF;
#endif
    for (; k < count; ++k) bad |= indices[k] > last;
    return bad != 0;
}


DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

D3DMATRIX Identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}


// Which device a GUID names on this adapter; false when it names none.
bool DeviceKindOf(REFCLSID guid, DeviceKind* kind) {
    const Profile& p = ActiveProfile();
    if (guid == IID_IDirect3DRGBDevice) {
        *kind = DeviceKind::Software;
        return true;
    }
    if (guid == IID_IDirect3DHALDevice && p.hardware) {
        *kind = DeviceKind::Hal;
        return true;
    }
    if (guid == IID_IDirect3DTnLHalDevice && p.hardware && p.hardwareTnL) {
        *kind = DeviceKind::TnLHal;
        return true;
    }
    return false;
}

void FillDeviceDesc(DeviceKind kind, const GUID& guid, D3DDEVICEDESC7* d) {
    std::memset(d, 0, sizeof(*d));
    d->dwDevCaps = D3DDEVCAPS_FLOATTLVERTEX | D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                   D3DDEVCAPS_DRAWPRIMTLVERTEX;
    if (kind != DeviceKind::Software) d->dwDevCaps |= D3DDEVCAPS_HWRASTERIZATION;
    if (kind == DeviceKind::TnLHal) d->dwDevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    for (D3DPRIMCAPS* c : {&d->dpcLineCaps, &d->dpcTriCaps}) {
        c->dwSize = sizeof(D3DPRIMCAPS);
        c->dwMiscCaps = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW;
        c->dwRasterCaps = ActiveProfile().rasterCaps;
        c->dwZCmpCaps = 0xFF;
        c->dwShadeCaps = D3DPSHADECAPS_COLORFLATRGB | D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_DITHERGOURAUD;
    }
    d->dwDeviceRenderBitDepth = DDBD_16 | DDBD_32;
    d->dwDeviceZBufferBitDepth = DDBD_16 | DDBD_24 | DDBD_32;
    d->dwMaxActiveLights = kind != DeviceKind::Software && ActiveProfile().gl ? kGlMaxLights : kMaxLights;
    d->dvMaxVertexW = 1e10f;
    d->deviceGUID = guid;
    d->wMaxTextureBlendStages = D3DMAX_TEXTURESTAGES;
    d->wMaxSimultaneousTextures = 1;
    d->dwFVFCaps = 8;
    d->dwVertexProcessingCaps = D3DVTXPCAPS_DIRECTIONALLIGHTS | D3DVTXPCAPS_POSITIONALLIGHTS;
    d->dvGuardBandLeft = d->dvGuardBandTop = -8192.0f;
    d->dvGuardBandRight = d->dvGuardBandBottom = 8192.0f;
}

HRESULT CheckDepthPlacement(DeviceKind kind, const Surface* z) {
    if (!z) return D3D_OK;
    if (kind == DeviceKind::Software && z->video) return D3DERR_ZBUFF_NEEDS_SYSTEMMEMORY;
    if (kind != DeviceKind::Software && !z->video) return D3DERR_ZBUFF_NEEDS_VIDEOMEMORY;
    return D3D_OK;
}

HRESULT CheckTarget(DeviceKind kind, const Surface* t) {
    if (t->Dead() || t->lost) return DDERR_SURFACELOST;
    if (!(t->caps & DDSCAPS_3DDEVICE)) return DDERR_INVALIDPARAMS;
    if (t->kind != PixelKind::RGB565 && t->kind != PixelKind::XRGB8888) return DDERR_INVALIDPIXELFORMAT;
    if (kind != DeviceKind::Software && !t->video) return D3DERR_SURFACENOTINVIDMEM;
    // The GL device draws only where GL holds the pixels.
    if (kind != DeviceKind::Software && ActiveProfile().gl && !t->OnGl()) return D3DERR_SURFACENOTINVIDMEM;
    return CheckDepthPlacement(kind, t->depth);
}

}  // namespace

// ---------------------------------------------------------------------------
// IDirect3D7

HRESULT Direct3D::QueryInterface(REFIID riid, LPVOID* out) {
    if (!out) return DDERR_INVALIDPARAMS;
    if (riid == IID_IDirect3D7) {
        AddRef();
        *out = static_cast<IDirect3D7*>(this);
        return S_OK;
    }
    return dd->QueryInterface(riid, out);
}

ULONG Direct3D::AddRef() { return dd->AddRef(); }
ULONG Direct3D::Release() { return dd->Release(); }

HRESULT Direct3D::EnumDevices(LPD3DENUMDEVICESCALLBACK7 cb, LPVOID arg) {
    if (!cb) return DDERR_INVALIDPARAMS;
    static char rgbDesc[] = "Software rasteriser", rgbName[] = "RGB Emulation";
    static char halDesc[] = "Hardware rasteriser", halName[] = "Direct3D HAL";
    static char tnlDesc[] = "Hardware transform and lighting", tnlName[] = "Direct3D T&L HAL";
    struct Entry {
        const GUID* guid;
        char* desc;
        char* name;
    } entries[] = {{&IID_IDirect3DRGBDevice, rgbDesc, rgbName},
                   {&IID_IDirect3DHALDevice, halDesc, halName},
                   {&IID_IDirect3DTnLHalDevice, tnlDesc, tnlName}};
    for (const Entry& e : entries) {
        DeviceKind kind;
        if (!DeviceKindOf(*e.guid, &kind)) continue;
        D3DDEVICEDESC7 d;
        FillDeviceDesc(kind, *e.guid, &d);
        if (cb(e.desc, e.name, &d, arg) == D3DENUMRET_CANCEL) break;
    }
    return D3D_OK;
}

HRESULT Direct3D::EnumZBufferFormats(REFCLSID device, LPD3DENUMPIXELFORMATSCALLBACK cb, LPVOID ctx) {
    if (!cb) return DDERR_INVALIDPARAMS;
    if (HRESULT hr = Injected(Call::EnumZBufferFormats); FAILED(hr)) return hr;
    DeviceKind kind;
    if (!DeviceKindOf(device, &kind)) return D3DERR_INVALID_DEVICE;
    for (const DDPIXELFORMAT& f : ActiveProfile().depthFormats) {
        DDPIXELFORMAT copy = f;
        if (cb(&copy, ctx) == D3DENUMRET_CANCEL) break;
    }
    return D3D_OK;
}

HRESULT Direct3D::CreateDevice(REFCLSID guid, LPDIRECTDRAWSURFACE7 surface, LPDIRECT3DDEVICE7* out) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (HRESULT hr = Injected(Call::CreateDevice); FAILED(hr)) return hr;
    if (!surface) return DDERR_INVALIDPARAMS;
    DeviceKind kind;
    if (!DeviceKindOf(guid, &kind)) return D3DERR_INVALID_DEVICE;
    Surface* t = AsSurface(surface);
    if (!t->Dead() && t->dd != dd) return DDERR_INVALIDOBJECT;
    if (HRESULT hr = CheckTarget(kind, t); FAILED(hr)) return hr;
    if (kind == DeviceKind::Software) KeepInMemory(t);
    Device* d = new (std::nothrow) Device(dd, kind, guid, t);
    if (!d) return DDERR_OUTOFMEMORY;
    GlReportDevice(t->OnGl());
    *out = d;
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Device state

DeviceState::DeviceState(DirectDraw* owner, DeviceKind k, const GUID& g, Surface* t)
    : dd(owner), kind(k), guid(g), target(t), scratch(std::make_unique<DrawScratch>(kMaxDrawVertices)) {}

DeviceState::~DeviceState() = default;

Device::Device(DirectDraw* owner, DeviceKind k, const GUID& g, Surface* t) : DeviceState(owner, k, g, t) {
    ++g_dx.liveDevices;
    dd->AddRef();
    target->Hold();
    BindDepth(target->depth);

    std::memset(renderStates, 0, sizeof(renderStates));
    DWORD* rs = renderStates;
    rs[D3DRENDERSTATE_ZENABLE] = depth ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRENDERSTATE_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRENDERSTATE_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRENDERSTATE_LINEPATTERN] = 0;
    rs[D3DRENDERSTATE_ZWRITEENABLE] = TRUE;
    rs[D3DRENDERSTATE_LASTPIXEL] = TRUE;
    rs[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
    rs[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRENDERSTATE_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRENDERSTATE_TEXTUREPERSPECTIVE] = TRUE;
    rs[D3DRENDERSTATE_FOGEND] = FloatBits(1.0f);
    rs[D3DRENDERSTATE_FOGDENSITY] = FloatBits(1.0f);
    rs[D3DRENDERSTATE_STENCILFAIL] = 1;
    rs[D3DRENDERSTATE_STENCILZFAIL] = 1;
    rs[D3DRENDERSTATE_STENCILPASS] = 1;
    rs[D3DRENDERSTATE_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRENDERSTATE_STENCILMASK] = 0xFFFFFFFF;
    rs[D3DRENDERSTATE_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRENDERSTATE_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRENDERSTATE_CLIPPING] = TRUE;
    rs[D3DRENDERSTATE_LIGHTING] = TRUE;
    rs[D3DRENDERSTATE_COLORVERTEX] = TRUE;
    rs[D3DRENDERSTATE_LOCALVIEWER] = TRUE;
    rs[D3DRENDERSTATE_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRENDERSTATE_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRENDERSTATE_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRENDERSTATE_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;

    for (int s = 0; s < D3DMAX_TEXTURESTAGES; ++s) {
        DWORD* ts = stageStates[s];
        std::memset(ts, 0, sizeof(stageStates[s]));
        ts[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        ts[D3DTSS_TEXCOORDINDEX] = s;
        ts[D3DTSS_ADDRESS] = ts[D3DTSS_ADDRESSU] = ts[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        ts[D3DTSS_MAGFILTER] = D3DTFG_POINT;
        ts[D3DTSS_MINFILTER] = D3DTFN_POINT;
        ts[D3DTSS_MIPFILTER] = D3DTFP_NONE;
        ts[D3DTSS_MAXANISOTROPY] = 1;
    }
    for (D3DMATRIX& m : transforms) m = Identity();
    viewport = {0, 0, static_cast<DWORD>(target->width), static_cast<DWORD>(target->height), 0.0f, 1.0f};
}

Device::~Device() {
    FlushPipelines();
    kSoftwarePipeline.forget(*this);
    kGlPipeline.forget(*this);
    for (IDirectDrawSurface7*& t : textures)
        if (t) {
            AsSurface(t)->ReleaseHold();
            t = nullptr;
        }
    BindDepth(nullptr);
    target->ReleaseHold();
    --g_dx.liveDevices;
    dd->Release();
}

HRESULT Device::QueryInterface(REFIID riid, LPVOID* out) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (riid == IID_IDirect3DDevice7) {
        AddRef();
        *out = static_cast<IDirect3DDevice7*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG Device::Release() {
    if (refs == 0) return 0;
    ULONG left = --refs;
    if (left == 0) delete this;
    return left;
}

void Device::BindDepth(Surface* z) {
    if (z) z->Hold();
    if (depth) depth->ReleaseHold();
    depth = z;
}

bool Device::TargetUsable() const { return !target->Dead() && !target->lost && target->bits; }

void Device::FlushPipelines() {
    kSoftwarePipeline.flush(*this);
    kGlPipeline.flush(*this);
}

HRESULT Device::GetCaps(LPD3DDEVICEDESC7 desc) {
    if (!desc) return DDERR_INVALIDPARAMS;
    if (HRESULT hr = Injected(Call::GetCaps); FAILED(hr)) return hr;
    FillDeviceDesc(kind, guid, desc);
    return D3D_OK;
}

HRESULT Device::BeginScene() {
    if (HRESULT hr = Injected(Call::BeginScene); FAILED(hr)) return hr;
    if (inScene) return D3DERR_SCENE_IN_SCENE;
    if (!TargetUsable()) return DDERR_SURFACELOST;
    inScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (HRESULT hr = Injected(Call::EndScene); FAILED(hr)) return hr;
    if (!inScene) return D3DERR_SCENE_NOT_IN_SCENE;
    inScene = false;
    FlushPipelines();
    return D3D_OK;
}

HRESULT Device::GetDirect3D(LPDIRECT3D7* out) {
    if (!out) return DDERR_INVALIDPARAMS;
    dd->AddRef();
    *out = &dd->d3d;
    return D3D_OK;
}

HRESULT Device::SetRenderTarget(LPDIRECTDRAWSURFACE7 surface, DWORD) {
    if (HRESULT hr = Injected(Call::SetRenderTarget); FAILED(hr)) return hr;
    if (!surface) return DDERR_INVALIDPARAMS;
    Surface* t = AsSurface(surface);
    if (!t->Dead() && t->dd != dd) return DDERR_INVALIDOBJECT;
    if (HRESULT hr = CheckTarget(kind, t); FAILED(hr)) return hr;
    if (kind == DeviceKind::Software) KeepInMemory(t);
    FlushPipelines();
    t->Hold();
    target->ReleaseHold();
    target = t;
    BindDepth(t->depth);
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(LPDIRECTDRAWSURFACE7* out) {
    if (!out) return DDERR_INVALIDPARAMS;
    target->AddRef();
    *out = target;
    return D3D_OK;
}

HRESULT Device::Clear(DWORD count, LPD3DRECT rects, DWORD flags, D3DCOLOR colour, D3DVALUE z, DWORD stencil) {
    if (!TargetUsable()) return DDERR_SURFACELOST;
    if (count > 0 && !rects) return DDERR_INVALIDPARAMS;
    bool wantZ = (flags & D3DCLEAR_ZBUFFER) != 0, wantStencil = (flags & D3DCLEAR_STENCIL) != 0;
    bool zUsable = depth && !depth->Dead() && depth->bits;
    if ((wantZ || wantStencil) && !zUsable) return D3DERR_INVALIDCALL;
    if (wantStencil && !(depth->format.dwFlags & DDPF_STENCILBUFFER)) return D3DERR_INVALIDCALL;
    if (zUsable && (wantZ || wantStencil) && depth->lost) return DDERR_SURFACELOST;

    LONG vx0 = static_cast<LONG>(viewport.dwX), vy0 = static_cast<LONG>(viewport.dwY);
    LONG vx1 = std::min<LONG>(vx0 + static_cast<LONG>(viewport.dwWidth), target->width);
    LONG vy1 = std::min<LONG>(vy0 + static_cast<LONG>(viewport.dwHeight), target->height);
    return PipelineFor(target).clear(*this, ClearCall{RECT{vx0, vy0, vx1, vy1}, count, rects, flags, colour, z, stencil});
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID verts, DWORD count, DWORD flags) {
    return Draw(type, fvf, static_cast<const uint8_t*>(verts), count, nullptr, count, flags);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID verts, DWORD vertCount,
                                     LPWORD indices, DWORD indexCount, DWORD flags) {
    if (!indices && indexCount > 0) return DDERR_INVALIDPARAMS;
    return Draw(type, fvf, static_cast<const uint8_t*>(verts), vertCount, indices, indexCount, flags);
}

HRESULT Device::Draw(D3DPRIMITIVETYPE type, DWORD fvfCode, const uint8_t* verts, DWORD vertCount,
                     const WORD* indices, DWORD indexCount, DWORD flags) {
    if (!inScene) return D3DERR_SCENE_NOT_IN_SCENE;
    if (!TargetUsable()) return DDERR_SURFACELOST;
    Fvf fvf;
    if (!ParseFvf(fvfCode, &fvf)) return D3DERR_INVALIDVERTEXFORMAT;
    if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN)
        return D3DERR_INVALIDPRIMITIVETYPE;
    if (vertCount > static_cast<DWORD>(kMaxDrawVertices)) return DDERR_INVALIDPARAMS;
    if (vertCount == 0 || indexCount < 3) return D3D_OK;
    if (!verts) return DDERR_INVALIDPARAMS;
    if (indices && IndexOutOfRange(indices, indexCount, vertCount)) return DDERR_INVALIDPARAMS;
    return PipelineFor(target).draw(*this, DrawCall{type, fvf, verts, vertCount, indices, indexCount, flags});
}

bool Device::TransformSlot(D3DTRANSFORMSTATETYPE type, int* slot) {
    int t = static_cast<int>(type);
    if ((t >= 1 && t <= 6) || (t >= 16 && t <= 23)) {
        *slot = t;
        return true;
    }
    return false;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE type, LPD3DMATRIX m) {
    int slot;
    if (!m || !TransformSlot(type, &slot)) return DDERR_INVALIDPARAMS;
    transforms[slot] = *m;
    if (type == D3DTRANSFORMSTATE_VIEW) ++lightGeneration;
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE type, LPD3DMATRIX m) {
    int slot;
    if (!m || !TransformSlot(type, &slot)) return DDERR_INVALIDPARAMS;
    *m = transforms[slot];
    return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE type, LPD3DMATRIX m) {
    int slot;
    if (!m || !TransformSlot(type, &slot)) return DDERR_INVALIDPARAMS;
    transforms[slot] = Mul(*m, transforms[slot]);
    if (type == D3DTRANSFORMSTATE_VIEW) ++lightGeneration;
    return D3D_OK;
}

HRESULT Device::SetViewport(LPD3DVIEWPORT7 vp) {
    if (HRESULT hr = Injected(Call::SetViewport); FAILED(hr)) return hr;
    if (!vp) return DDERR_INVALIDPARAMS;
    uint64_t right = static_cast<uint64_t>(vp->dwX) + vp->dwWidth;
    uint64_t bottom = static_cast<uint64_t>(vp->dwY) + vp->dwHeight;
    if (vp->dwWidth == 0 || vp->dwHeight == 0 || right > static_cast<uint64_t>(target->width) ||
        bottom > static_cast<uint64_t>(target->height))
        return DDERR_INVALIDPARAMS;
    if (!(vp->dvMinZ >= 0.0f && vp->dvMinZ <= 1.0f && vp->dvMaxZ >= 0.0f && vp->dvMaxZ <= 1.0f))
        return DDERR_INVALIDPARAMS;
    viewport = *vp;
    return D3D_OK;
}

HRESULT Device::GetViewport(LPD3DVIEWPORT7 vp) {
    if (!vp) return DDERR_INVALIDPARAMS;
    *vp = viewport;
    return D3D_OK;
}

HRESULT Device::SetMaterial(LPD3DMATERIAL7 m) {
    if (!m) return DDERR_INVALIDPARAMS;
    material = *m;
    return D3D_OK;
}

HRESULT Device::GetMaterial(LPD3DMATERIAL7 m) {
    if (!m) return DDERR_INVALIDPARAMS;
    *m = material;
    return D3D_OK;
}

void Device::RebuildActiveLights() {
    ++lightGeneration;
    activeLightCount = 0;
    for (int i = 0; i < kMaxLights; ++i)
        if (lights[i].set && lights[i].enabled) activeLights[activeLightCount++] = i;
}

HRESULT Device::SetLight(DWORD index, LPD3DLIGHT7 light) {
    if (!light || index >= kMaxLights) return DDERR_INVALIDPARAMS;
    if (light->dltType != D3DLIGHT_POINT && light->dltType != D3DLIGHT_SPOT &&
        light->dltType != D3DLIGHT_DIRECTIONAL)
        return DDERR_INVALIDPARAMS;
    lights[index].light = *light;
    ++lightGeneration;
    if (!lights[index].set) {
        lights[index].set = true;
        RebuildActiveLights();
    }
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, LPD3DLIGHT7 light) {
    if (!light || index >= kMaxLights || !lights[index].set) return DDERR_INVALIDPARAMS;
    *light = lights[index].light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    if (index >= kMaxLights) return DDERR_INVALIDPARAMS;
    LightSlot& l = lights[index];
    if (!l.set) {
        // An index never set gets the platform's default light: white,
        // directional, pointing down +z.
        l.light = D3DLIGHT7{};
        l.light.dltType = D3DLIGHT_DIRECTIONAL;
        l.light.dcvDiffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        l.light.dvDirection = {0.0f, 0.0f, 1.0f};
        l.set = true;
    }
    l.enabled = enable != FALSE;
    RebuildActiveLights();
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
    if (!enable || index >= kMaxLights || !lights[index].set) return DDERR_INVALIDPARAMS;
    *enable = lights[index].enabled ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    int s = static_cast<int>(state);
    if (s <= 0 || s >= D3DRENDERSTATE_COUNT) return DDERR_INVALIDPARAMS;
    renderStates[s] = value;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, LPDWORD value) {
    int s = static_cast<int>(state);
    if (!value || s <= 0 || s >= D3DRENDERSTATE_COUNT) return DDERR_INVALIDPARAMS;
    *value = renderStates[s];
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, LPDIRECTDRAWSURFACE7* out) {
    if (!out || stage >= D3DMAX_TEXTURESTAGES) return DDERR_INVALIDPARAMS;
    *out = textures[stage];
    if (*out) (*out)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, LPDIRECTDRAWSURFACE7 texture) {
    if (stage >= D3DMAX_TEXTURESTAGES) return DDERR_INVALIDPARAMS;
    if (texture) AsSurface(texture)->Hold();
    if (textures[stage]) AsSurface(textures[stage])->ReleaseHold();
    textures[stage] = texture;
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, LPDWORD value) {
    int s = static_cast<int>(state);
    if (!value || stage >= D3DMAX_TEXTURESTAGES || s <= 0 || s >= D3DTSS_COUNT) return DDERR_INVALIDPARAMS;
    *value = stageStates[stage][s];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) {
    int s = static_cast<int>(state);
    if (stage >= D3DMAX_TEXTURESTAGES || s <= 0 || s >= D3DTSS_COUNT) return DDERR_INVALIDPARAMS;
    stageStates[stage][s] = value;
    return D3D_OK;
}

}  // namespace directx
