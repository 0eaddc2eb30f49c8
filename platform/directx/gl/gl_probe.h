// Whether this machine can have a hardware device at all, asked without
// loading a driver into this process (PLONKADE_GL=auto's first question).
//
// Without a DRM render node there is no GPU to ask: nothing is loaded and
// no process is started. With one, a child process loads EGL, makes an
// OpenGL ES 3 context on the surfaceless platform, names its renderer and
// ends, so a renderer that is turned down leaves nothing behind here: not
// the driver's libraries, its memory, nor its threads. Only a hardware
// answer has this process load EGL (on its own display) and make the
// context it draws with. The child says nothing on standard error unless
// PLONKADE_GL is set; a child that dies or hangs is a GL fault and is said.
#pragma once

namespace directx {

enum class GlProbeAnswer {
    NoGpu,     // no render node, or no EGL context can be made on it
    Software,  // the render node's context is a software renderer
    Hardware,
    Unknown,   // the child cannot tell (no surfaceless EGL): ask in process
};

struct GlProbe {
    GlProbeAnswer answer = GlProbeAnswer::NoGpu;
    char renderer[160] = "";
};

GlProbe ProbeForGpu();

// Testing: where render nodes are looked for (null: /dev/dri); the
// string must outlive its use.
void SetRenderNodeFolder(const char* folder);

}  // namespace directx
