// A clear's rectangle, worked out once by the device for either pipeline.
#pragma once

#include <d3dtypes.h>
#include <windows.h>

#include <algorithm>

namespace directx {

// A clear's rectangle: the viewport's, cut to `rect` when one is given;
// false when nothing is left.
inline bool ClearRect(const RECT& view, const D3DRECT* rect, RECT* out) {
    *out = view;
    if (rect) {
        out->left = std::max<LONG>(out->left, rect->x1);
        out->top = std::max<LONG>(out->top, rect->y1);
        out->right = std::min<LONG>(out->right, rect->x2);
        out->bottom = std::min<LONG>(out->bottom, rect->y2);
    }
    return out->left < out->right && out->top < out->bottom;
}

}  // namespace directx
