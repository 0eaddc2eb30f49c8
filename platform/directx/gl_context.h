// The hardware device's EGL side: one display and one OpenGL ES 3 context
// per process, the decision whether the adapter has a hardware device, and
// the EGL surfaces of the windows frames are shown in.
//
// Design. The context is made the first time the adapter is described
// (DirectDrawCreateEx builds the profile) and answers truthfully: the HAL is
// offered when a display and a context can be made, the device's shaders
// build, and (under PLONKADE_GL=auto) the renderer is not a software one.
// Rendering goes to framebuffer objects, so the context needs no surface of
// its own (surfaceless where EGL allows it, else a 1 x 1 pbuffer); a window
// gets an EGL surface only when a frame is shown in it on a display that
// has windows for EGL (x11). On the offscreen display every presented frame
// is read back into the screen instead.
//
// A lost context (a GPU reset, or a test's injected loss) takes every GL
// object with it: the video-memory surfaces become lost, and restoring them
// makes a new context, or, when none can be made, leaves them in system
// memory, where the software pipeline draws into them. The picture never
// goes black for good.
//
// All of it hangs off g_dx.gl; GL state that is costly to set is mirrored
// in GlCache so a frame sets only what changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <windows.h>

#include "directx/gl_api.h"

namespace directx {

constexpr int kGlMaxLights = 128;      // six vec4 each in a 16 KiB uniform block
constexpr int kGlLightVectors = 6;
constexpr int kGlStreamBytes = 8 << 20;  // vertex and index streams, each
constexpr int kGlStreamSlots = 8;        // arrays remembered in a stream

enum class GlSetting { Auto, On, Off };

struct GlDrawProgram {
    GLuint program = 0;
    GLint worldView = -1, projection = -1, normal = -1, viewport = -1, depth = -1, mode = -1, source = -1,
          material = -1, shade = -1;
};

// A client array once copied into a stream buffer; reused while the array
// still holds the same bytes.
struct GlStreamSlot {
    const void* data = nullptr;
    size_t bytes = 0;
    size_t offset = 0;
};

struct GlStream {
    GLuint buffer = 0;
    GLenum target = 0;
    size_t used = 0;
    std::vector<uint8_t> mirror;  // what the buffer holds, to compare against
    GlStreamSlot slots[kGlStreamSlots];
    int nextSlot = 0;
};

struct GlCache {
    GLuint framebuffer = ~0u;
    GLint viewport[4] = {-1, -1, -1, -1};
    GLint scissor[4] = {-1, -1, -1, -1};
    int cull = -1;   // D3DCULL value
    int depthTest = -1, depthWrite = -1;
    GLenum depthFunc = 0;
    float depthRange[2] = {-1.0f, -1.0f};
    int mode[4] = {-1, -1, -1, -1};
    int source[4] = {-1, -1, -1, -1};
    int shade[4] = {-1, -1, -1, -1};
    float viewportUniform[8] = {};
    GLintptr attribOffset = -1;
    DWORD attribFvf = 0;
    const void* lightOwner = nullptr;   // the device whose lights the block holds
    uint64_t lightGeneration = ~uint64_t{0};
};

struct GlWindowSurface {
    uint64_t window = 0;
    EGLSurface surface = EGL_NO_SURFACE;
    bool failed = false;  // this window cannot have one; frames are copied
};

struct GlRoot {
    GlApi api;
    bool apiTried = false, apiLoaded = false;

    // The decision, made again after a test reset.
    bool decided = false;
    bool offered = false;
    bool reported = false;
    bool declined = false;  // a renderer PLONKADE_GL=auto does not offer, let go
    bool deciding = false;  // GlOffered's first context, made only to see the renderer
    bool probed = false;    // PLONKADE_GL=auto asked ProbeForGpu (gl_probe.h)
    bool probedHardware = false;  // and it found a hardware renderer

    EGLDisplay display = EGL_NO_DISPLAY;
    void* nativeDisplay = nullptr;  // the Xlib display it was made on, or null
    EGLConfig config = nullptr;     // null: a context without a config
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface pbuffer = EGL_NO_SURFACE;
    EGLSurface current = EGL_NO_SURFACE;
    uint64_t generation = 0;        // counts contexts made; GL objects carry the one they belong to
    uint64_t pixelsMade = 0;        // serials for GlPixels
    bool software = false;          // llvmpipe, softpipe, swrast, or a device EGL marks as software
    bool robust = false;
    bool readBgra = false;
    char renderer[160] = "";
    char version[96] = "";
    GLint maxSize = 0;
    uint64_t videoMemory = 0;

    GlDrawProgram draw;
    GLuint vertexArray = 0, lightBuffer = 0;
    GlStream vertices, indices;
    GlCache cache;
    GlWindowSurface windows[8];
    std::vector<uint8_t> scratch;   // pixel conversions outside a frame (uploads)
};

GlRoot& Gl();
// PLONKADE_GL as read now.
GlSetting GlSettingFromEnvironment();
// Whether this adapter offers the hardware device; decided on the first
// call after a reset, making the context.
bool GlOffered();
// In the probe's child process (gl_probe.cpp): a surfaceless context made
// only to name its renderer.
enum class GlProbeAnswer;
GlProbeAnswer GlMakeProbeContext(char* renderer, size_t size);
// A live, current context (made again after a loss); false when there is none.
bool GlReady();
// Checks for a lost context (a reset, or an injected loss); on loss tears
// everything down and returns true.
bool GlLost();
// The EGL surface of a window, made on first use and made current; null when
// the display has no EGL windows or the window cannot have one.
EGLSurface GlWindow(uint64_t window);
// Drops a window's surface (before the window goes away).
void GlForgetWindow(uint64_t window);
// Before an EGL call that reaches the display's server: a connection that
// is gone (or goes during the call) ends the run as it does for Xlib.
void GlGuard();
// Makes the context current with a surface (EGL_NO_SURFACE: the context's own).
bool GlMakeCurrent(EGLSurface surface);
// The context and its objects go; surfaces are marked lost.
void GlTearDown(bool lost);
// One line on standard error naming the device a run draws with, when
// PLONKADE_GL is set.
void GlReportDevice(bool hardware);

}  // namespace directx
