// Where a surface's pixels are current; see residency.h.
#include "directx/ddraw/residency.h"

#include "directx/gl/gl_surface.h"

namespace directx {

void Settle(Surface* s) { FlushDrawingOn(s); }

void ForProcessor(Surface* s) {
    FlushDrawingOn(s);
    GlToCpu(s);
}

void ProcessorWrote(Surface* s) {
    if (s->OnGl()) s->gl.cpuNewer = true;
}

void ForGl(Surface* s) { GlToGpu(s); }

void GlWrote(Surface* s) { s->gl.gpuNewer = true; }

bool PlaceInGl(Surface* front) { return GlCreateChainPixels(front); }

void KeepInMemory(Surface* member) {
    if (member->OnGl()) GlRefuseChain(member);
}

void DepthFilled(Surface* s, const RECT& r, uint32_t value) { GlFillDepth(s, r, value); }

void Released(Surface* s) { GlDestroyPixels(s); }

void Restored(Surface* s) { GlRestorePixels(s); }

}  // namespace directx
