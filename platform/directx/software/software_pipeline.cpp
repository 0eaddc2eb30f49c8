// The software pipeline behind the device's table: drawing and clearing
// into targets in memory, deferred into tiles where the target is large.
#include "directx/software/software_pipeline.h"

#include <new>

#include "directx/ddraw/pixels.h"
#include "directx/software/tiles.h"

namespace directx {

DrawScratch::DrawScratch(int n)
    : clip(n), raster(n), code(n), used(n), kept(2 * static_cast<size_t>(n)), light(n) {}

TileBins* Deferring(DeviceState& d) {
    if (!TileBins::Wants(*d.target)) {
        FlushDrawingOn(d.target);
        return nullptr;
    }
    if (!d.bins) {
        d.bins.reset(new (std::nothrow) TileBins);
        if (d.bins && !d.bins->Usable()) d.bins.reset();
        if (!d.bins) {
            FlushDrawingOn(d.target);
            return nullptr;
        }
    }
    d.bins->Bind(d.target, d.depth);
    // Another device's commands for this target go first.
    FlushDrawingOn(d.target, d.bins.get());
    return d.bins.get();
}

TriangleFn TriangleFnFor(DeviceState& d, RasterState& st) {
    // Depth draws go straight to the target, after whatever waits for it.
    if (st.zkind != PixelKind::None) FlushDrawingOn(d.target);
    TileBins* b = st.zkind == PixelKind::None ? Deferring(d) : nullptr;
    if (!b) return SelectTriangleFn(st);
    st.bins = b;
    st.binState = b->State(st);
    return &BinTriangle;
}

namespace {

HRESULT SoftwareClear(DeviceState& d, const ClearCall& c) {
    const DWORD count = c.count, flags = c.flags, stencil = c.stencil;
    const D3DRECT* rects = c.rects;
    const D3DCOLOR colour = c.colour;
    const D3DVALUE z = c.z;
    const bool wantZ = (flags & D3DCLEAR_ZBUFFER) != 0, wantStencil = (flags & D3DCLEAR_STENCIL) != 0;
    const bool zUsable = d.depth && !d.depth->Dead() && d.depth->bits;
    const uint32_t pixel = PackColour(d.target->kind, colour);
    // Only the d.target's part waits: deferred commands never touch d.depth.
    TileBins* deferred = (flags & D3DCLEAR_TARGET) ? Deferring(d) : nullptr;
    uint32_t zmask = 0, zvalue = 0, svalue = 0;
    if (zUsable) {
        zmask = d.depth->format.dwZBitMask;
        float zc = z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f;
        zvalue = static_cast<uint32_t>(static_cast<double>(zc) * zmask);
        svalue = (d.depth->format.dwStencilBitMask & (stencil << 24));
    }
    DWORD n = count ? count : 1;
    for (DWORD i = 0; i < n; ++i) {
        RECT r;
        if (!ClearRect(c.view, count ? &rects[i] : nullptr, &r)) continue;
        if (deferred)
            deferred->AddClear(r, pixel);
        else if (flags & D3DCLEAR_TARGET)
            FillRect(d.target->bits, d.target->pitch, d.target->kind, r, pixel);
        if ((wantZ || wantStencil) && r.right <= d.depth->width && r.bottom <= d.depth->height) {
            if (wantZ && wantStencil) {
                FillRect(d.depth->bits, d.depth->pitch, d.depth->kind, r, zvalue | svalue);
            } else {
                uint32_t keep = wantZ ? ~zmask : ~d.depth->format.dwStencilBitMask;
                uint32_t value = wantZ ? zvalue : svalue;
                for (LONG y = r.top; y < r.bottom; ++y) {
                    uint8_t* row = d.depth->bits + static_cast<size_t>(y) * d.depth->pitch;
                    if (d.depth->kind == PixelKind::Z16) {
                        uint16_t* p = reinterpret_cast<uint16_t*>(row);
                        for (LONG x = r.left; x < r.right; ++x) p[x] = static_cast<uint16_t>((p[x] & keep) | value);
                    } else {
                        uint32_t* p = reinterpret_cast<uint32_t*>(row);
                        for (LONG x = r.left; x < r.right; ++x) p[x] = (p[x] & keep) | value;
                    }
                }
            }
        }
    }
    return D3D_OK;
}

void Flush(DeviceState& d) {
    if (d.bins) d.bins->Flush();
}

void Forget(DeviceState&) {}

}  // namespace

const Pipeline kSoftwarePipeline = {SoftwareDraw, SoftwareClear, Flush, Forget};

}  // namespace directx
