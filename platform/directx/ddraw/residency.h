// Where a surface's pixels are current: its memory block, GL's objects
// (video memory on the hardware device), or both. Every surface operation
// and both pipelines go through here before they touch either copy and say
// here what they changed, so the rule is written once:
// - the processor is to read the block (Lock, a Blt's source or
//   destination, a present): drawing deferred for the surface is done first
//   (software/tiles.h), and what GL drew since is read back;
// - the processor wrote the block (Unlock after a writing lock, a Blt or a
//   fill into it): GL takes the block before it next draws or shows;
// - GL is to draw into or show the surface: what the processor wrote is
//   uploaded first; GL drew: the block is behind until read back;
// - the surface is released, restored or flipped: whatever is still to be
//   drawn into it is drawn first.
// Which surfaces GL holds at all is decided here too: a flipping chain in
// video memory on the GL device, unless a software device takes it as
// its target (then it goes back to its blocks for good).
#pragma once

#include "directx/dx_internal.h"

namespace directx {

void Settle(Surface* s);
void ForProcessor(Surface* s);
void ProcessorWrote(Surface* s);
void ForGl(Surface* s);
void GlWrote(Surface* s);

// A new chain (front and back buffers) or off-screen surface in video
// memory: GL objects for all of it where the device is GL's; false when GL
// cannot hold it (the caller answers DDERR_OUTOFVIDEOMEMORY).
bool PlaceInGl(Surface* front);
// A software device takes a target GL holds.
void KeepInMemory(Surface* member);
// A depth fill went into the block: GL's depth buffer gets the same.
void DepthFilled(Surface* s, const RECT& r, uint32_t value);
// The surface's memory goes: its GL objects go with it.
void Released(Surface* s);
// A lost surface was restored: GL objects again where it had them.
void Restored(Surface* s);

}  // namespace directx
