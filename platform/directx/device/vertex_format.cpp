// Flexible vertex formats; see vertex_format.h.
#include "directx/device/vertex_format.h"

#include <d3d.h>

namespace directx {

bool ParseFvf(DWORD fvf, Fvf* f) {
    DWORD pos = fvf & D3DFVF_POSITION_MASK;
    if (pos != D3DFVF_XYZ && pos != D3DFVF_XYZRHW) return false;
    DWORD known = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK;
    if (fvf & ~known) return false;
    int tex = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    if (tex > 8) return false;
    f->rhw = pos == D3DFVF_XYZRHW;
    if (f->rhw && (fvf & D3DFVF_NORMAL)) return false;
    int off = f->rhw ? 16 : 12;
    if (fvf & D3DFVF_NORMAL) {
        f->normal = true;
        f->offNormal = off;
        off += 12;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        f->diffuse = true;
        f->offDiffuse = off;
        off += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        f->specular = true;
        f->offSpecular = off;
        off += 4;
    }
    f->stride = off + tex * 8;
    return true;
}

}  // namespace directx
