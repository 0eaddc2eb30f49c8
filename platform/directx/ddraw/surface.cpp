// IDirectDrawSurface7: system-memory pixel buffers (RGB565, XRGB8888) and
// depth buffers, flipping chains, attachments, Lock, Blt and lost surfaces.
//
// Memory is one aligned block per surface, zeroed at creation; Flip rotates
// the blocks through the chain so every interface keeps its role. A lost
// surface keeps its block (the contents are simply not to be trusted) and
// answers DDERR_SURFACELOST from the methods that touch pixels until it is
// restored. Blt into a primary that has a clipper with a window presents into
// that window (the destination rectangle is in screen coordinates); Flip
// presents the new front buffer full screen (scanned out in place when it
// matches the screen: the display borrows the block until the surface goes
// or the object leaves the display). Both are paced to the display.
// Whatever touches a surface's pixels first draws what a device deferred
// into it (tiles.h).
#include <algorithm>
#include <cstring>
#include <new>

#include "directx/dx_internal.h"
#include "directx/gl/gl_surface.h"
#include "directx/ddraw/pixels.h"
#include "directx/ddraw/residency.h"
#include "display/display.h"

namespace directx {

namespace {

bool RectInside(const RECT& r, int w, int h) {
    return r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h && r.left < r.right && r.top < r.bottom;
}

}  // namespace

Surface::Surface(DirectDraw* owner, int w, int h, PixelKind k, DWORD c, bool vid)
    : dd(owner), width(w), height(h), kind(k), caps(c), video(vid) {
    ++g_dx.liveSurfaces;
    int bpp = BytesPerPixel(k);
    pitch = (w * bpp + 15) & ~15;
    bytes = static_cast<size_t>(pitch) * h;
    bits = static_cast<uint8_t*>(::operator new(bytes, std::align_val_t(64), std::nothrow));
    if (bits) std::memset(bits, 0, bytes);
    if (video) g_dx.videoMemoryUsed += bytes;
    if (k == PixelKind::RGB565 || k == PixelKind::XRGB8888) FillPixelFormat(k, &format);
    dd->LinkSurface(this);
    dd->AddRef();
}

Surface::~Surface() { --g_dx.liveSurfaces; }

void Surface::Destroy() {
    if (Dead()) return;
    Settle(this);
    if (IsFront()) {
        Surface* b = chainNext;
        chainNext = nullptr;
        while (b) {
            Surface* n = b->chainNext;
            b->chainNext = nullptr;
            b->chainRoot = nullptr;
            b->orphan = true;
            b->Destroy();
            b = n;
        }
    }
    if (depth) {
        Surface* z = depth;
        depth = nullptr;
        z->depthParent = nullptr;
        z->Release();
    }
    if (depthParent) {
        depthParent->depth = nullptr;
        depthParent = nullptr;
    }
    if (clipper) {
        clipper->Release();
        clipper = nullptr;
    }
    Released(this);
    if (dd->scanOut == bits) dd->scanOut = nullptr;
    display::ReleaseScanOut(bits);  // lent by this object, by one that is gone, or not at all
    if (bits) ::operator delete(bits, std::align_val_t(64));
    bits = nullptr;
    if (video) g_dx.videoMemoryUsed -= std::min<uint64_t>(g_dx.videoMemoryUsed, bytes);
    DirectDraw* owner = dd;
    dd = nullptr;
    lost = true;
    owner->UnlinkSurface(this);
    if (refs == 0 || (orphan && holds == 0)) delete this;
    owner->Release();
}

HRESULT Surface::QueryInterface(REFIID riid, LPVOID* out) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (riid == IID_IDirectDrawSurface7) {
        AddRef();
        *out = static_cast<IDirectDrawSurface7*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG Surface::Release() {
    if (refs == 0) return 0;
    ULONG left = --refs;
    if (left == 0) {
        if (Dead()) {
            if (holds == 0) delete this;
        } else if (chainRoot == nullptr) {
            Destroy();
        }
        // A back buffer lives on with its chain until the front goes.
    }
    return left;
}

void Surface::ReleaseHold() {
    --holds;
    if (Dead() && orphan && holds == 0) {
        delete this;
        return;
    }
    Release();
}

void Surface::FillDesc(DDSURFACEDESC2* desc) const {
    DWORD size = desc->dwSize;
    std::memset(desc, 0, sizeof(DDSURFACEDESC2));
    desc->dwSize = size;
    desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    desc->dwWidth = width;
    desc->dwHeight = height;
    desc->lPitch = pitch;
    desc->ddpfPixelFormat = format;
    desc->ddsCaps.dwCaps = caps;
    if (IsFront()) {
        int n = 0;
        for (Surface* b = chainNext; b; b = b->chainNext) ++n;
        desc->dwFlags |= DDSD_BACKBUFFERCOUNT;
        desc->dwBackBufferCount = n;
    }
}

HRESULT Surface::GetSurfaceDesc(LPDDSURFACEDESC2 desc) {
    if (!desc || !IsSizeOfSurfaceDesc(desc->dwSize)) return DDERR_INVALIDPARAMS;
    if (HRESULT hr = Injected(Call::GetSurfaceDesc); FAILED(hr)) return hr;
    FillDesc(desc);
    return DD_OK;
}

HRESULT Surface::GetPixelFormat(LPDDPIXELFORMAT pf) {
    if (!pf) return DDERR_INVALIDPARAMS;
    *pf = format;
    return DD_OK;
}

HRESULT Surface::GetCaps(LPDDSCAPS2 out) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = DDSCAPS2{};
    out->dwCaps = caps;
    return DD_OK;
}

HRESULT Surface::IsLost() { return lost ? DDERR_SURFACELOST : DD_OK; }

HRESULT Surface::RestoreOne() {
    if (Dead()) return DDERR_SURFACELOST;
    if (!lost) return DD_OK;
    const DisplayState& d = g_dx.display;
    if (d.otherOwner || (d.owner && d.owner != dd)) return DDERR_EXCLUSIVEMODEALREADYSET;
    if ((IsPrimary() || InChain()) && !(madeIn == d.current)) return DDERR_WRONGMODE;
    lost = false;
    Restored(this);
    return DD_OK;
}

HRESULT Surface::Restore() {
    Settle(this);
    HRESULT hr = RestoreOne();
    if (FAILED(hr)) return hr;
    for (Surface* b = IsFront() ? chainNext : nullptr; b; b = b->chainNext) b->RestoreOne();
    return DD_OK;
}

HRESULT Surface::GetDDInterface(LPVOID* out) {
    if (!out) return DDERR_INVALIDPARAMS;
    if (Dead()) return DDERR_SURFACELOST;
    dd->AddRef();
    *out = static_cast<IDirectDraw7*>(dd);
    return DD_OK;
}

HRESULT Surface::GetAttachedSurface(LPDDSCAPS2 want, LPDIRECTDRAWSURFACE7* out) {
    if (!want || !out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (HRESULT hr = Injected(Call::GetAttachedSurface); FAILED(hr)) return hr;
    if (Dead()) return DDERR_SURFACELOST;
    Surface* found = nullptr;
    int matches = 0;
    for (Surface* cand : {chainNext, depth}) {
        if (cand && (cand->caps & want->dwCaps) == want->dwCaps) {
            found = cand;
            ++matches;
        }
    }
    if (matches == 0) return DDERR_NOTFOUND;
    if (matches > 1) return DDERR_INVALIDPARAMS;
    found->AddRef();
    *out = found;
    return DD_OK;
}

HRESULT Surface::EnumAttachedSurfaces(LPVOID ctx, LPDDENUMSURFACESCALLBACK7 cb) {
    if (!cb) return DDERR_INVALIDPARAMS;
    if (Dead()) return DDERR_SURFACELOST;
    for (Surface* cand : {chainNext, depth}) {
        if (!cand) continue;
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof(d);
        cand->FillDesc(&d);
        cand->AddRef();
        if (cb(cand, &d, ctx) == DDENUMRET_CANCEL) break;
    }
    return DD_OK;
}

HRESULT Surface::AddAttachedSurface(LPDIRECTDRAWSURFACE7 other) {
    if (!other) return DDERR_INVALIDPARAMS;
    if (HRESULT hr = Injected(Call::AddAttachedSurface); FAILED(hr)) return hr;
    Surface* z = AsSurface(other);
    if (Dead() || z->Dead() || lost || z->lost) return DDERR_SURFACELOST;
    if (z == this || !(z->caps & DDSCAPS_ZBUFFER) || (caps & DDSCAPS_ZBUFFER)) return DDERR_CANNOTATTACHSURFACE;
    if (z->dd != dd || z->width != width || z->height != height) return DDERR_CANNOTATTACHSURFACE;
    if (depth || z->depthParent) return DDERR_SURFACEALREADYATTACHED;
    z->AddRef();
    depth = z;
    z->depthParent = this;
    return DD_OK;
}

HRESULT Surface::DeleteAttachedSurface(DWORD, LPDIRECTDRAWSURFACE7 other) {
    if (!depth || (other && AsSurface(other) != depth)) return DDERR_SURFACENOTATTACHED;
    Surface* z = depth;
    depth = nullptr;
    z->depthParent = nullptr;
    z->Release();
    return DD_OK;
}

HRESULT Surface::GetClipper(LPDIRECTDRAWCLIPPER* out) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = clipper;
    if (!clipper) return DDERR_NOCLIPPERATTACHED;
    clipper->AddRef();
    return DD_OK;
}

HRESULT Surface::SetClipper(LPDIRECTDRAWCLIPPER c) {
    if (HRESULT hr = Injected(Call::SetClipper); FAILED(hr)) return hr;
    if (Dead()) return DDERR_SURFACELOST;
    Clipper* n = static_cast<Clipper*>(c);
    if (n) n->AddRef();
    if (clipper) clipper->Release();
    clipper = n;
    return DD_OK;
}

HRESULT Surface::Lock(LPRECT rect, LPDDSURFACEDESC2 desc, DWORD flags, HANDLE) {
    if (!desc || !IsSizeOfSurfaceDesc(desc->dwSize)) return DDERR_INVALIDPARAMS;
    if (Dead() || lost) return DDERR_SURFACELOST;
    if (locks) return DDERR_SURFACEBUSY;
    RECT r{0, 0, width, height};
    if (rect) {
        if (!RectInside(*rect, width, height)) return DDERR_INVALIDRECT;
        r = *rect;
    }
    ForProcessor(this);
    lockWrites = !(flags & DDLOCK_READONLY);
    FillDesc(desc);
    desc->dwFlags |= DDSD_LPSURFACE;
    desc->lpSurface = bits + static_cast<size_t>(r.top) * pitch + static_cast<size_t>(r.left) * BytesPerPixel(kind);
    ++locks;
    return DD_OK;
}

HRESULT Surface::Unlock(LPRECT) {
    if (locks == 0) return DDERR_NOTLOCKED;
    --locks;
    if (lockWrites) ProcessorWrote(this);
    return DD_OK;
}

HRESULT Surface::Flip(LPDIRECTDRAWSURFACE7 target, DWORD flags) {
    if (HRESULT hr = Injected(Call::Flip); FAILED(hr)) return hr;
    if (Dead()) return DDERR_SURFACELOST;
    if (!IsFront()) return DDERR_NOTFLIPPABLE;
    for (Surface* s = this; s; s = s->chainNext)
        if (s->lost) return DDERR_SURFACELOST;
    if (!dd->OwnsDisplay()) return DDERR_NOEXCLUSIVEMODE;
    for (Surface* s = this; s; s = s->chainNext)
        if (s->locks) return DDERR_SURFACEBUSY;
    for (Surface* s = this; s; s = s->chainNext) Settle(s);
    if (target) {
        Surface* t = AsSurface(target);
        bool member = false;
        for (Surface* s = chainNext; s; s = s->chainNext) member |= s == t;
        if (!member) return DDERR_INVALIDPARAMS;
        std::swap(bits, t->bits);
        std::swap(gl, t->gl);
    } else {
        uint8_t* first = bits;
        const GlPixels firstGl = gl;
        Surface* s = this;
        for (; s->chainNext; s = s->chainNext) {
            s->bits = s->chainNext->bits;
            s->gl = s->chainNext->gl;
        }
        s->bits = first;
        s->gl = firstGl;
    }
    if (OnGl()) {
        // A GL frame is shown by GL where the window has an EGL surface
        // (paced by its swap), else read back and presented as any other.
        ForGl(this);
        const GlShown shown = GlShow(reinterpret_cast<uintptr_t>(dd->window), this, RECT{0, 0, width, height}, true,
                                     0, 0, width, height);
        if (shown == GlShown::Lost) return DDERR_SURFACELOST;
        if (shown == GlShown::Shown) return DD_OK;
        ForProcessor(this);
    }
    dd->PresentFullScreen(*this);
    if (!(flags & DDFLIP_NOVSYNC)) display::WaitForRefresh();
    return DD_OK;
}

HRESULT Surface::Blt(LPRECT dstRect, LPDIRECTDRAWSURFACE7 src, LPRECT srcRect, DWORD flags, LPDDBLTFX fx) {
    if (HRESULT hr = Injected(Call::Blt); FAILED(hr)) return hr;
    if (Dead() || lost) return DDERR_SURFACELOST;
    if (locks) return DDERR_SURFACEBUSY;
    ForProcessor(this);
    if (flags & (DDBLT_COLORFILL | DDBLT_DEPTHFILL)) {
        ProcessorWrote(this);
        if (!fx) return DDERR_INVALIDPARAMS;
        RECT d{0, 0, width, height};
        if (dstRect) {
            d.left = std::max<LONG>(dstRect->left, 0);
            d.top = std::max<LONG>(dstRect->top, 0);
            d.right = std::min<LONG>(dstRect->right, width);
            d.bottom = std::min<LONG>(dstRect->bottom, height);
        }
        if (d.left < d.right && d.top < d.bottom) {
            FillRect(bits, pitch, kind, d, fx->dwFillColor);
            if (flags & DDBLT_DEPTHFILL) DepthFilled(this, d, fx->dwFillColor);
        }
        if (IsFront() && dd->OwnsDisplay()) dd->PresentFullScreen(*this);
        return DD_OK;
    }
    Surface* s = AsSurface(src);
    if (!s) return DDERR_INVALIDPARAMS;
    if (s->Dead() || s->lost) return DDERR_SURFACELOST;
    Settle(s);
    RECT sr{0, 0, s->width, s->height};
    if (srcRect) {
        if (!RectInside(*srcRect, s->width, s->height)) return DDERR_INVALIDRECT;
        sr = *srcRect;
    }
    if (IsPrimary() && clipper && clipper->window) {
        RECT d = dstRect ? *dstRect : RECT{0, 0, width, height};
        if (d.right <= d.left || d.bottom <= d.top) return DD_OK;
        if (s->kind != PixelKind::RGB565 && s->kind != PixelKind::XRGB8888) return DDERR_INVALIDPIXELFORMAT;
        POINT tl{d.left, d.top};
        ScreenToClient(clipper->window, &tl);
        ForGl(s);
        const GlShown shown = GlShow(reinterpret_cast<uintptr_t>(clipper->window), s, sr, false, tl.x, tl.y,
                                     d.right - d.left, d.bottom - d.top);
        if (shown == GlShown::Lost) return DDERR_SURFACELOST;
        if (shown == GlShown::Shown) return DD_OK;
        ForProcessor(s);
        dd->Present(clipper->window, tl.x, tl.y, d.right - d.left, d.bottom - d.top, *s, sr);
        display::WaitForRefresh();
        return DD_OK;
    }
    RECT d{0, 0, width, height};
    if (dstRect) {
        if (!RectInside(*dstRect, width, height)) return DDERR_INVALIDRECT;
        d = *dstRect;
    }
    ForProcessor(s);
    if (!CopyScaled(s->bits, s->pitch, s->kind, sr, bits, pitch, kind, d)) return DDERR_INVALIDPIXELFORMAT;
    ProcessorWrote(this);
    if (IsFront() && dd->OwnsDisplay()) dd->PresentFullScreen(*this);
    return DD_OK;
}

HRESULT Surface::BltFast(DWORD x, DWORD y, LPDIRECTDRAWSURFACE7 src, LPRECT srcRect, DWORD) {
    Surface* s = AsSurface(src);
    if (!s || s->Dead()) return DDERR_INVALIDPARAMS;
    RECT sr = srcRect ? *srcRect : RECT{0, 0, s->width, s->height};
    if (x > 16384 || y > 16384) return DDERR_INVALIDRECT;
    RECT d{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x) + (sr.right - sr.left),
           static_cast<LONG>(y) + (sr.bottom - sr.top)};
    return Blt(&d, src, &sr, DDBLT_WAIT, nullptr);
}

}  // namespace directx
