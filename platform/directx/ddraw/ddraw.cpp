// IDirectDraw7 and IDirectDrawClipper: cooperative levels, the emulated
// display mode, surface creation, and the process-wide display ownership.
//
// A display mode is emulated, not forced on the monitor: the emulated mode
// decides the size and format of primaries, and presentation scales a
// full-screen front buffer to the real screen. One object at a time owns the
// display exclusively; another owner (another object, or the test hook that
// stands for another program) makes the old owner lose its primaries and its
// video-memory surfaces. Leaving exclusive mode, and releasing the object,
// give the desktop its mode back.
#include "directx/dx_internal.h"
#include "directx/ddraw/residency.h"

#include "directx/gl/gl_context.h"
#include "directx/gl/gl_surface.h"

#include <algorithm>
#include <cstring>

#include "display/display.h"

namespace directx {

namespace {

bool ModeListed(const Mode& m) {
    for (const Mode& x : ActiveProfile().modes)
        if (x == m) return true;
    return false;
}

void FillModeDesc(const Mode& m, int refresh, DDSURFACEDESC2* desc) {
    DWORD size = desc->dwSize;
    std::memset(desc, 0, sizeof(DDSURFACEDESC2));
    desc->dwSize = size;
    desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
    desc->dwWidth = m.width;
    desc->dwHeight = m.height;
    desc->lPitch = m.width * ((m.bpp + 7) / 8);
    desc->dwRefreshRate = refresh;
    PixelKind k = KindOfBpp(m.bpp);
    if (k != PixelKind::None) {
        FillPixelFormat(k, &desc->ddpfPixelFormat);
    } else {
        desc->ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        desc->ddpfPixelFormat.dwFlags = DDPF_RGB | (m.bpp <= 8 ? DDPF_PALETTEINDEXED8 : 0);
        desc->ddpfPixelFormat.dwRGBBitCount = m.bpp;
    }
}

enum class SurfaceKind { PrimaryChain, Primary, Offscreen, Depth };

}  // namespace

void LoseSurfaces(DirectDraw* keep) {
    FlushAllDrawing();
    for (DirectDraw* o = g_dx.objects; o; o = o->next) {
        if (o == keep) continue;
        o->ReleaseScanOut();
        for (Surface* s = o->surfaces; s; s = s->nextInDD)
            if (s->IsPrimary() || s->InChain() || s->video) s->lost = true;
    }
}

void ChangeMode(const Mode& m, DirectDraw* by) {
    if (g_dx.display.current == m) return;
    g_dx.display.current = m;
    if (by) by->ReleaseScanOut();
    LoseSurfaces(by);
    if (by)
        for (Surface* s = by->surfaces; s; s = s->nextInDD)
            if ((s->IsPrimary() || s->InChain()) && !(s->madeIn == m)) s->lost = true;
}

// ---------------------------------------------------------------------------

Clipper::Clipper() { ++g_dx.liveClippers; }
Clipper::~Clipper() { --g_dx.liveClippers; }

HRESULT Clipper::QueryInterface(REFIID riid, LPVOID* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IDirectDrawClipper) {
        AddRef();
        *out = static_cast<IDirectDrawClipper*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG Clipper::Release() {
    ULONG left = --refs;
    if (left == 0) delete this;
    return left;
}

HRESULT Clipper::GetHWnd(HWND* out) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = window;
    return DD_OK;
}

HRESULT Clipper::IsClipListChanged(BOOL* changed) {
    if (!changed) return DDERR_INVALIDPARAMS;
    *changed = FALSE;
    return DD_OK;
}

HRESULT Clipper::SetHWnd(DWORD, HWND hWnd) {
    if (HRESULT hr = Injected(Call::SetHWnd); FAILED(hr)) return hr;
    window = hWnd;
    return DD_OK;
}

// ---------------------------------------------------------------------------

DirectDraw::DirectDraw() {
    next = g_dx.objects;
    g_dx.objects = this;
    ++g_dx.liveObjects;
}

DirectDraw::~DirectDraw() {
    LeaveExclusive();
    if (window) GlForgetWindow(reinterpret_cast<uintptr_t>(window));
    if (g_dx.display.suspended == this) g_dx.display.suspended = nullptr;
    for (DirectDraw** p = &g_dx.objects; *p; p = &(*p)->next)
        if (*p == this) {
            *p = next;
            break;
        }
    --g_dx.liveObjects;
}

HRESULT DirectDraw::QueryInterface(REFIID riid, LPVOID* out) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (riid == IID_IDirect3D7) {
        if (HRESULT hr = Injected(Call::QueryInterfaceDirect3D); FAILED(hr)) return hr;
        AddRef();
        *out = static_cast<IDirect3D7*>(&d3d);
        return S_OK;
    }
    if (riid == IID_IDirectDraw7) {
        AddRef();
        *out = static_cast<IDirectDraw7*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG DirectDraw::Release() {
    ULONG left = --refs;
    if (left == 0) delete this;
    return left;
}

void DirectDraw::LinkSurface(Surface* s) {
    s->nextInDD = surfaces;
    surfaces = s;
}

void DirectDraw::UnlinkSurface(Surface* s) {
    for (Surface** p = &surfaces; *p; p = &(*p)->nextInDD)
        if (*p == s) {
            *p = s->nextInDD;
            break;
        }
    if (primary == s) primary = nullptr;
}

void DirectDraw::ReleaseScanOut() {
    display::ReleaseScanOut(scanOut);
    scanOut = nullptr;
}

void DirectDraw::LeaveExclusive() {
    ReleaseScanOut();
    if (g_dx.display.owner == this) {
        g_dx.display.owner = nullptr;
        ChangeMode(ActiveProfile().desktop, this);
    }
    if (g_dx.display.suspended == this) g_dx.display.suspended = nullptr;
    modeSet = false;
}

HRESULT DirectDraw::SetCooperativeLevel(HWND hWnd, DWORD flags) {
    if (HRESULT hr = Injected(Call::SetCooperativeLevel); FAILED(hr)) return hr;
    bool normal = (flags & DDSCL_NORMAL) != 0;
    bool exclusive = (flags & DDSCL_EXCLUSIVE) != 0;
    bool fullscreen = (flags & DDSCL_FULLSCREEN) != 0;
    if (normal == exclusive) return DDERR_INVALIDPARAMS;
    if (exclusive && (!fullscreen || hWnd == nullptr)) return DDERR_INVALIDPARAMS;
    if (normal && (fullscreen || (flags & DDSCL_ALLOWMODEX))) return DDERR_INVALIDPARAMS;
    if (exclusive) {
        DisplayState& d = g_dx.display;
        if (d.otherOwner || (d.owner && d.owner != this)) return DDERR_EXCLUSIVEMODEALREADYSET;
        d.owner = this;
        if (hWnd != window) ReleaseScanOut();
    } else {
        LeaveExclusive();
    }
    window = hWnd;
    level = flags;
    return DD_OK;
}

HRESULT DirectDraw::GetDisplayMode(LPDDSURFACEDESC2 desc) {
    if (!desc || !IsSizeOfSurfaceDesc(desc->dwSize)) return DDERR_INVALIDPARAMS;
    if (HRESULT hr = Injected(Call::GetDisplayMode); FAILED(hr)) return hr;
    ActiveProfile();
    FillModeDesc(g_dx.display.current, ActiveProfile().refreshHz, desc);
    return DD_OK;
}

HRESULT DirectDraw::SetDisplayMode(DWORD w, DWORD h, DWORD bpp, DWORD refresh, DWORD) {
    if (HRESULT hr = Injected(Call::SetDisplayMode); FAILED(hr)) return hr;
    if (!Exclusive()) return DDERR_NOEXCLUSIVEMODE;
    if (!OwnsDisplay()) return DDERR_NOEXCLUSIVEMODE;
    if (w > 65536 || h > 65536 || bpp > 64) return DDERR_INVALIDMODE;
    Mode m{static_cast<int>(w), static_cast<int>(h), static_cast<int>(bpp)};
    const Profile& p = ActiveProfile();
    if (!ModeListed(m) && !(m == p.desktop)) return DDERR_INVALIDMODE;
    if (refresh != 0 && static_cast<int>(refresh) != p.refreshHz) return DDERR_INVALIDMODE;
    ChangeMode(m, this);
    modeSet = true;
    mode = m;
    return DD_OK;
}

HRESULT DirectDraw::RestoreDisplayMode() {
    if (!OwnsDisplay()) return DDERR_NOEXCLUSIVEMODE;
    ChangeMode(ActiveProfile().desktop, this);
    modeSet = false;
    return DD_OK;
}

HRESULT DirectDraw::TestCooperativeLevel() {
    if (HRESULT hr = Injected(Call::TestCooperativeLevel); FAILED(hr)) return hr;
    const DisplayState& d = g_dx.display;
    if (Exclusive()) return OwnsDisplay() ? DD_OK : DDERR_NOEXCLUSIVEMODE;
    if (d.otherOwner || d.owner) return DDERR_EXCLUSIVEMODEALREADYSET;
    if (primary && !(primary->madeIn == d.current)) return DDERR_WRONGMODE;
    return DD_OK;
}

HRESULT DirectDraw::RestoreAllSurfaces() {
    if (HRESULT hr = Injected(Call::RestoreAllSurfaces); FAILED(hr)) return hr;
    HRESULT first = DD_OK;
    for (Surface* s = surfaces; s; s = s->nextInDD) {
        HRESULT hr = s->RestoreOne();
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

HRESULT DirectDraw::CreateClipper(DWORD, LPDIRECTDRAWCLIPPER* out, IUnknown* outer) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (HRESULT hr = Injected(Call::CreateClipper); FAILED(hr)) return hr;
    *out = new Clipper();
    return DD_OK;
}

HRESULT DirectDraw::CreateSurface(LPDDSURFACEDESC2 desc, LPDIRECTDRAWSURFACE7* out, IUnknown* outer) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (!desc || !IsSizeOfSurfaceDesc(desc->dwSize)) return DDERR_INVALIDPARAMS;
    if (outer) return CLASS_E_NOAGGREGATION;
    const Profile& profile = ActiveProfile();
    DWORD caps = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps : 0;
    SurfaceKind kind = SurfaceKind::Offscreen;
    if (caps & DDSCAPS_PRIMARYSURFACE)
        kind = (caps & DDSCAPS_FLIP) ? SurfaceKind::PrimaryChain : SurfaceKind::Primary;
    else if (caps & DDSCAPS_ZBUFFER)
        kind = SurfaceKind::Depth;
    static const Call calls[] = {Call::CreateSurfacePrimaryChain, Call::CreateSurfacePrimary,
                                 Call::CreateSurfaceBackBuffer, Call::CreateSurfaceDepth};
    if (HRESULT hr = Injected(calls[static_cast<int>(kind)]); FAILED(hr)) return hr;

    if ((caps & DDSCAPS_SYSTEMMEMORY) && (caps & DDSCAPS_VIDEOMEMORY)) return DDERR_INVALIDPARAMS;
    int width = 0, height = 0, backBuffers = 0;
    PixelKind pk = PixelKind::None;
    const Mode& cur = g_dx.display.current;
    if (kind == SurfaceKind::PrimaryChain || kind == SurfaceKind::Primary) {
        if (level == 0) return DDERR_NOCOOPERATIVELEVELSET;
        if (primary) return DDERR_PRIMARYSURFACEALREADYEXISTS;
        if (desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) return DDERR_INVALIDPARAMS;
        if (kind == SurfaceKind::PrimaryChain) {
            if (!(caps & DDSCAPS_COMPLEX) || !(desc->dwFlags & DDSD_BACKBUFFERCOUNT) ||
                desc->dwBackBufferCount < 1)
                return DDERR_INVALIDPARAMS;
            if (desc->dwBackBufferCount > 3) return DDERR_INVALIDPARAMS;
            if (!Exclusive() || !OwnsDisplay()) return DDERR_NOEXCLUSIVEMODE;
            backBuffers = static_cast<int>(desc->dwBackBufferCount);
        }
        width = cur.width;
        height = cur.height;
        pk = KindOfBpp(cur.bpp);
        if (pk == PixelKind::None) return DDERR_INVALIDPIXELFORMAT;
    } else {
        if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
        if (desc->dwWidth < 1 || desc->dwHeight < 1 || desc->dwWidth > 16384 || desc->dwHeight > 16384)
            return DDERR_INVALIDPARAMS;
        if (caps & (DDSCAPS_FLIP | DDSCAPS_COMPLEX)) return DDERR_INVALIDPARAMS;
        width = static_cast<int>(desc->dwWidth);
        height = static_cast<int>(desc->dwHeight);
        if (kind == SurfaceKind::Depth) {
            if (!(desc->dwFlags & DDSD_PIXELFORMAT) || !(desc->ddpfPixelFormat.dwFlags & DDPF_ZBUFFER))
                return DDERR_INVALIDPIXELFORMAT;
            const DDPIXELFORMAT& want = desc->ddpfPixelFormat;
            bool listed = false;
            for (const DDPIXELFORMAT& f : profile.depthFormats)
                if (f.dwZBufferBitDepth == want.dwZBufferBitDepth && f.dwZBitMask == want.dwZBitMask &&
                    ((f.dwFlags ^ want.dwFlags) & DDPF_STENCILBUFFER) == 0)
                    listed = true;
            if (!listed) return DDERR_INVALIDPIXELFORMAT;
            pk = want.dwZBufferBitDepth == 16 ? PixelKind::Z16
                 : want.dwZBufferBitDepth == 24 ? PixelKind::Z24 : PixelKind::Z32;
        } else if (desc->dwFlags & DDSD_PIXELFORMAT) {
            pk = KindOfColourFormat(desc->ddpfPixelFormat);
            if (pk == PixelKind::None) return DDERR_INVALIDPIXELFORMAT;
        } else {
            pk = KindOfBpp(cur.bpp);
            if (pk == PixelKind::None) return DDERR_INVALIDPIXELFORMAT;
        }
    }

    // Placement: video memory where the adapter has it (primaries need it),
    // system memory otherwise or when asked for.
    uint64_t need = static_cast<uint64_t>(width) * height * BytesPerPixel(pk) * (1 + backBuffers);
    uint64_t freeVideo = profile.videoMemoryBytes - std::min(profile.videoMemoryBytes, g_dx.videoMemoryUsed);
    bool video = false;
    if (caps & DDSCAPS_VIDEOMEMORY) {
        if (need > freeVideo) return DDERR_OUTOFVIDEOMEMORY;
        video = true;
    } else if (!(caps & DDSCAPS_SYSTEMMEMORY) && profile.videoMemoryBytes > 0) {
        bool required = kind == SurfaceKind::PrimaryChain || kind == SurfaceKind::Primary;
        if (need <= freeVideo)
            video = true;
        else if (required)
            return DDERR_OUTOFVIDEOMEMORY;
    }

    DWORD baseCaps = caps & ~(DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM);
    baseCaps |= video ? (DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM) : DDSCAPS_SYSTEMMEMORY;
    if (kind == SurfaceKind::Primary) baseCaps |= DDSCAPS_VISIBLE;
    if (kind == SurfaceKind::PrimaryChain) baseCaps |= DDSCAPS_FRONTBUFFER | DDSCAPS_VISIBLE;
    Surface* s = new Surface(this, width, height, pk, baseCaps, video);
    if (!s->bits) {
        s->Destroy();
        return DDERR_OUTOFMEMORY;
    }
    if (kind == SurfaceKind::Depth) {
        s->format = desc->ddpfPixelFormat;
        s->format.dwSize = sizeof(DDPIXELFORMAT);
    }
    if (kind == SurfaceKind::PrimaryChain || kind == SurfaceKind::Primary) {
        s->madeIn = cur;
        primary = s;
    }
    Surface* prev = s;
    for (int i = 0; i < backBuffers; ++i) {
        DWORD bcaps = (baseCaps & ~(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER | DDSCAPS_VISIBLE)) |
                      DDSCAPS_FLIP | DDSCAPS_COMPLEX | (i == 0 ? DDSCAPS_BACKBUFFER : 0);
        Surface* b = new Surface(this, width, height, pk, bcaps, video);
        if (!b->bits) {
            b->Destroy();
            s->Destroy();
            return DDERR_OUTOFMEMORY;
        }
        b->madeIn = cur;
        b->chainRoot = s;
        prev->chainNext = b;
        prev = b;
    }
    // On the GL device video memory is GL's; the desktop's primary is not.
    // Where GL cannot hold what the platform placed there, the surfaces stay
    // plain blocks, which only the software device draws into.
    if (video && profile.gl && kind != SurfaceKind::Primary && !PlaceInGl(s) &&
        (caps & DDSCAPS_VIDEOMEMORY)) {
        s->Destroy();
        return DDERR_OUTOFVIDEOMEMORY;
    }
    *out = s;
    return DD_OK;
}

HRESULT DirectDraw::EnumDisplayModes(DWORD, LPDDSURFACEDESC2 filter, LPVOID ctx, LPDDENUMMODESCALLBACK2 cb) {
    if (!cb) return DDERR_INVALIDPARAMS;
    const Profile& p = ActiveProfile();
    for (const Mode& m : p.modes) {
        if (filter) {
            if ((filter->dwFlags & DDSD_WIDTH) && filter->dwWidth != static_cast<DWORD>(m.width)) continue;
            if ((filter->dwFlags & DDSD_HEIGHT) && filter->dwHeight != static_cast<DWORD>(m.height)) continue;
            if ((filter->dwFlags & DDSD_PIXELFORMAT) &&
                filter->ddpfPixelFormat.dwRGBBitCount != static_cast<DWORD>(m.bpp))
                continue;
        }
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof(d);
        FillModeDesc(m, p.refreshHz, &d);
        if (cb(&d, ctx) == DDENUMRET_CANCEL) break;
    }
    return DD_OK;
}

HRESULT DirectDraw::GetCaps(LPDDCAPS driverCaps, LPDDCAPS helCaps) {
    if (!driverCaps && !helCaps) return DDERR_INVALIDPARAMS;
    const Profile& p = ActiveProfile();
    for (LPDDCAPS c : {driverCaps, helCaps}) {
        if (!c) continue;
        if (c->dwSize != sizeof(DDCAPS)) return DDERR_INVALIDPARAMS;
        std::memset(c, 0, sizeof(DDCAPS));
        c->dwSize = sizeof(DDCAPS);
        c->ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_FLIP | DDSCAPS_3DDEVICE |
                            DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY;
    }
    if (driverCaps) {
        driverCaps->dwVidMemTotal = static_cast<DWORD>(std::min<uint64_t>(p.videoMemoryBytes, 0xFFFFFFFFu));
        driverCaps->dwVidMemFree = static_cast<DWORD>(
            std::min<uint64_t>(p.videoMemoryBytes - std::min(p.videoMemoryBytes, g_dx.videoMemoryUsed), 0xFFFFFFFFu));
        if (p.videoMemoryBytes) driverCaps->ddsCaps.dwCaps |= DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
    }
    return DD_OK;
}

HRESULT DirectDraw::GetMonitorFrequency(LPDWORD freq) {
    if (!freq) return DDERR_INVALIDPARAMS;
    int hz = ActiveProfile().refreshHz;
    if (hz <= 0) return DDERR_UNSUPPORTED;
    *freq = static_cast<DWORD>(hz);
    return DD_OK;
}

HRESULT DirectDraw::WaitForVerticalBlank(DWORD, HANDLE) {
    display::WaitForRefresh();
    return DD_OK;
}

HRESULT DirectDraw::GetAvailableVidMem(LPDDSCAPS2, LPDWORD total, LPDWORD freeBytes) {
    if (!total && !freeBytes) return DDERR_INVALIDPARAMS;
    const Profile& p = ActiveProfile();
    if (total) *total = static_cast<DWORD>(std::min<uint64_t>(p.videoMemoryBytes, 0xFFFFFFFFu));
    if (freeBytes)
        *freeBytes = static_cast<DWORD>(
            std::min<uint64_t>(p.videoMemoryBytes - std::min(p.videoMemoryBytes, g_dx.videoMemoryUsed), 0xFFFFFFFFu));
    return DD_OK;
}

}  // namespace directx

using namespace directx;

extern "C" HRESULT WINAPI DirectDrawCreateEx(GUID* lpGuid, LPVOID* lplpDD, REFIID iid, IUnknown* pUnkOuter) {
    if (!lplpDD) return DDERR_INVALIDPARAMS;
    *lplpDD = nullptr;
    if (iid != IID_IDirectDraw7 || lpGuid != nullptr) return DDERR_INVALIDPARAMS;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    if (HRESULT hr = Injected(Call::DirectDrawCreateEx); FAILED(hr)) return hr;
    const Profile& p = ActiveProfile();
    if (p.desktop.width <= 0 || p.desktop.height <= 0) return DDERR_GENERIC;
    *lplpDD = static_cast<IDirectDraw7*>(new DirectDraw());
    return DD_OK;
}
