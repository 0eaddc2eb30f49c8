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

#include "directx/gl/gl_api.h"

namespace directx {

constexpr int kGlMaxLights = 128;      // six vec4 each in a 16 KiB uniform block
constexpr int kGlLightVectors = 6;
constexpr int kGlStreamBytes = 8 << 20;  // vertex and index streams, each
constexpr int kGlStreamSlots = 8;        // arrays remembered in a stream

enum class GlSetting { Auto, On, Off };

constexpr int kGlPrograms = 16;     // kind (4) x flat x dithered; gl_shaders.cpp
constexpr int kGlInstanceFloats = 40;  // world * view, normal matrix, material
constexpr int kGlMaxBatch = 1024;      // instances in one draw
constexpr int kGlInstanceBytes = 4 << 20;

// One program and the uniform values it holds (uniforms are per program).
struct GlDrawProgram {
    GLuint program = 0;
    GLint projection = -1, viewport = -1, depth = -1, mode = -1, source = -1, ambient = -1;
    bool valuesSet = false;  // the values below are the program's
    int modeValue[4] = {};
    int sourceValue[4] = {};
    float viewportValue[8] = {};
    float ambientValue[4] = {};
    float projectionValue[16] = {};
};

// What a run of draws must share to be one instanced draw: everything but
// the world transform and the material. Zeroed whole before it is filled,
// so two keys compare as bytes.
struct GlBatchKey {
    GLuint framebuffer;
    uint64_t depthSerial;
    int zTest, zWrite, cull;
    GLenum zFunc;
    int viewport[4];
    int scissor[4];
    float depthRange[2];
    int program;
    int mode[4];
    int source[4];
    float viewportUniform[8];
    float ambient[4];
    float projection[16];
    const void* lightOwner;
    uint64_t lightGeneration;
    GLintptr vertexOffset, indexOffset;
    DWORD fvf;
    GLenum primitive;
    DWORD count;
    int indexed;
};

// The draws waiting to go as one (gl_device.cpp): drawn before anything
// else touches GL (GlFlushDraws).
struct GlBatch {
    GlBatchKey key;
    int count = 0;
    float instances[kGlMaxBatch][kGlInstanceFloats];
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
    int program = -1;
    GLuint framebuffer = ~0u;
    GLint viewport[4] = {-1, -1, -1, -1};
    GLint scissor[4] = {-1, -1, -1, -1};
    int cull = -1;   // D3DCULL value
    int depthTest = -1, depthWrite = -1;
    GLenum depthFunc = 0;
    float depthRange[2] = {-1.0f, -1.0f};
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

    bool noPerspective = false;     // GL_NV_shader_noperspective_interpolation
    GlDrawProgram programs[kGlPrograms];
    GLuint vertexArray = 0, lightBuffer = 0, instanceBuffer = 0;
    size_t instanceUsed = 0;
    GlStream vertices, indices;
    GlBatch batch;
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
// Draws the batched draws (before anything else touches GL).
void GlFlushDraws();
// One line on standard error naming the device a run draws with, when
// PLONKADE_GL is set.
void GlReportDevice(bool hardware);

}  // namespace directx
