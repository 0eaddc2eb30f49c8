// The software pipeline's entries for the device (pipeline.h's table) and
// what its draw and clear share: whether drawing into the target defers
// into tiles (tiles.h), and the rasteriser a draw hands its triangles to.
#pragma once

#include "directx/device/pipeline.h"
#include "directx/software/raster.h"

namespace directx {

HRESULT SoftwareDraw(DeviceState& d, const DrawCall& c);  // draw.cpp
// The device's bins when drawing into its target defers (made on first
// use), else null after drawing what was deferred for the target.
TileBins* Deferring(DeviceState& d);
// What a draw hands its triangles to: the bins when it defers.
TriangleFn TriangleFnFor(DeviceState& d, RasterState& st);

}  // namespace directx
