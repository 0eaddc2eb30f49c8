// Video-memory surfaces as GL objects, and showing them: the part of
// DirectDraw that runs on the hardware device (dx_internal.h's GlPixels).
#pragma once

#include "directx/dx_internal.h"

namespace directx {

// Makes the surface's GL objects; false when the context cannot hold them
// (the caller answers DDERR_OUTOFVIDEOMEMORY).
bool GlCreatePixels(Surface* s);
void GlDestroyPixels(Surface* s);
// GL objects for a surface and the rest of its flipping chain, all or none.
bool GlCreateChainPixels(Surface* front);
// The software device takes a target: the chain's pixels come back to their
// blocks for good.
void GlRefuseChain(Surface* member);
// The block gets what GL drew (before the processor reads it).
void GlToCpu(Surface* s);
// GL gets what the processor wrote (before GL draws into or shows it).
void GlToGpu(Surface* s);
// A depth fill of rectangle r (raw value, as the block holds it) on a depth
// buffer GL holds; the block is filled by the caller.
void GlFillDepth(Surface* s, const RECT& r, uint32_t value);
// Restoring a lost video-memory surface: new GL objects in a new context
// where one can be made, else the surface goes on in its memory block.
void GlRestorePixels(Surface* s);

enum class GlShown { Shown, Copy, Lost };
// Shows src (a rectangle of it) in a window's EGL surface: full screen
// scaled to the window keeping the aspect with black bars (fit), else
// stretched into (x, y, w, h) of the client area. Copy: the window has no
// EGL surface and the caller presents the pixels itself (read back first);
// Lost: the context went, surfaces are lost.
GlShown GlShow(uint64_t window, Surface* src, const RECT& sr, bool fit, int x, int y, int w, int h);

}  // namespace directx
