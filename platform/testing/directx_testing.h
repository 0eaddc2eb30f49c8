// Test hooks for the DirectDraw / Direct3D stand-in: the adapter profile,
// injected failures, another program taking the display, the emulated mode,
// live-object counts and a reset. The system's code never includes this.
//
// Injected failures: InjectFailure(call, result, skip, count) lets the next
// `skip` calls of that kind succeed as usual, then makes `count` calls (-1:
// every later call) return `result` at once, changing nothing.
#pragma once

#include "directx/dx_internal.h"

namespace directx_testing {

using AdapterProfile = directx::Profile;
using Mode = directx::Mode;
using Call = directx::Call;

// The profile the platform would use by itself (from the display).
AdapterProfile DefaultProfile();
// A profile for tests that needs no display: desktop w x h x bpp, the
// default mode list and depth formats, no hardware.
AdapterProfile MakeProfile(int width, int height, int bpp);
void SetProfile(const AdapterProfile& profile);

DDPIXELFORMAT DepthFormat(DWORD totalBits, DWORD zMask, DWORD stencilBits = 0, DWORD stencilMask = 0);

void InjectFailure(Call call, HRESULT result, int skip = 0, int count = 1);

// Another program takes exclusive ownership of the display, and gives it back.
void TakeDisplay();
void ReturnDisplay();

// The display mode as the stand-in emulates it now.
Mode CurrentMode();
// Whether an object of this process owns the display exclusively.
bool DisplayOwned();

struct LiveCounts {
    int directDraws, surfaces, devices, clippers;
};
LiveCounts Live();

// Draws with the rasteriser's portable loops instead of its SIMD ones
// (they must give the same pixels). Reset turns it off.
void UseScalarRaster(bool on);

// The hardware device over OpenGL ES (gl_context.h). GlDeviceAvailable
// makes the context whatever PLONKADE_GL says and tells whether the device
// can run here at all (a software renderer counts); WithGlDevice gives a
// profile that device; DropGlContext ends the context, so the next use makes
// a new one and meets the failures injected for Call::GlDisplay and
// Call::GlContext (and forgets a renderer PLONKADE_GL=auto turned down).
// GlContextHeld: an EGL context is still held.
bool GlDeviceAvailable();
bool GlRendererIsSoftware();
AdapterProfile WithGlDevice(AdapterProfile profile);
void DropGlContext();
bool GlContextHeld();
// Benchmarks: every OpenGL ES entry (not EGL's) becomes a stub that only
// counts its calls, so a frame costs what the device itself does: the CPU
// a real GPU leaves. Made after the context and its surfaces; off puts the
// driver's entries back.
void UseNullGl(bool on);
uint64_t NullGlCalls();
// Where PLONKADE_GL=auto's probe looks for DRM render nodes (null: /dev/dri).
void SetRenderNodeFolder(const char* folder);
// Whether a surface's pixels are GL objects (the hardware device draws there).
bool OnGl(IDirectDrawSurface7* surface);

// Profile, failures and display ownership back to the start. Objects still
// alive are the test's to release.
void Reset();

}  // namespace directx_testing
