// EGL display, context, window surfaces and the hardware decision; see
// gl_context.h.
#include "directx/gl/gl_context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>

#include "directx/dx_internal.h"
#include "directx/gl/gl_probe.h"
#include "directx/gl/gl_shaders.h"
#include "display/backend.h"
#include "kernel/platform_internal.h"

namespace directx {

namespace {

bool HasWord(const char* list, const char* word) {
    if (!list) return false;
    const size_t n = std::strlen(word);
    for (const char* p = list; (p = std::strstr(p, word)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

bool SoftwareRendererName(const char* renderer) {
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (std::strstr(renderer, name)) return true;
    return false;
}

// Which device a run draws with, and why there is no hardware one, is said
// only when PLONKADE_GL is set: a run where nothing went wrong says nothing.
bool Telling() { return std::getenv("PLONKADE_GL") != nullptr; }

void Note(const char* what) {
    if (Telling()) std::fprintf(stderr, "plonkade: no hardware device: %s\n", what);
}

// The display EGL runs on: the backend's own (an Xlib display, a Wayland
// connection), else surfaceless.
EGLDisplay OpenDisplay(GlRoot& g, void* native) {
    const GlApi& f = g.api;
    if (!f.eglGetPlatformDisplayEXT) return EGL_NO_DISPLAY;
    const char* client = f.eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    const display::Backend* b = display::Active();
    if (native && b && b->glPlatform && b->glPlatform() == display::GlPlatform::Wayland) {
        if (!HasWord(client, "EGL_EXT_platform_wayland") && !HasWord(client, "EGL_KHR_platform_wayland"))
            return EGL_NO_DISPLAY;
        return f.eglGetPlatformDisplayEXT(EGL_PLATFORM_WAYLAND_KHR, native, nullptr);
    }
    if (native) {
        if (!HasWord(client, "EGL_EXT_platform_x11") && !HasWord(client, "EGL_KHR_platform_x11"))
            return EGL_NO_DISPLAY;
        return f.eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, native, nullptr);
    }
    if (!HasWord(client, "EGL_MESA_platform_surfaceless")) return EGL_NO_DISPLAY;
    return f.eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

bool DeviceMarkedSoftware(GlRoot& g) {
    const GlApi& f = g.api;
    if (!f.eglQueryDisplayAttribEXT || !f.eglQueryDeviceStringEXT) return false;
    EGLAttrib device = 0;
    if (!f.eglQueryDisplayAttribEXT(g.display, EGL_DEVICE_EXT, &device) || !device) return false;
    const char* ext = f.eglQueryDeviceStringEXT(reinterpret_cast<EGLDeviceEXT>(device), EGL_EXTENSIONS);
    return HasWord(ext, "EGL_MESA_device_software");
}

bool MakeStreams(GlRoot& g) {
    const GlApi& f = g.api;
    for (GlStream* s : {&g.vertices, &g.indices}) {
        s->target = s == &g.vertices ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
        s->used = 0;
        s->nextSlot = 0;
        for (GlStreamSlot& slot : s->slots) slot = GlStreamSlot{};
        if (s->mirror.size() != static_cast<size_t>(kGlStreamBytes)) {
            s->mirror.assign(kGlStreamBytes, 0);
        }
        f.glGenBuffers(1, &s->buffer);
    }
    f.glGenVertexArrays(1, &g.vertexArray);
    f.glBindVertexArray(g.vertexArray);
    f.glBindBuffer(GL_ARRAY_BUFFER, g.vertices.buffer);
    f.glBufferData(GL_ARRAY_BUFFER, kGlStreamBytes, nullptr, GL_STREAM_DRAW);
    f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.indices.buffer);
    f.glBufferData(GL_ELEMENT_ARRAY_BUFFER, kGlStreamBytes, nullptr, GL_STREAM_DRAW);
    f.glGenBuffers(1, &g.instanceBuffer);
    f.glBindBuffer(GL_ARRAY_BUFFER, g.instanceBuffer);
    f.glBufferData(GL_ARRAY_BUFFER, kGlInstanceBytes, nullptr, GL_STREAM_DRAW);
    g.instanceUsed = 0;
    g.batch.count = 0;
    f.glGenBuffers(1, &g.lightBuffer);
    f.glBindBuffer(GL_UNIFORM_BUFFER, g.lightBuffer);
    const GLsizeiptr lightBytes = kGlMaxLights * kGlLightVectors * 16;
    f.glBufferData(GL_UNIFORM_BUFFER, lightBytes, nullptr, GL_DYNAMIC_DRAW);
    f.glBindBufferRange(GL_UNIFORM_BUFFER, 0, g.lightBuffer, 0, lightBytes);
    return f.glGetError() == GL_NO_ERROR;
}

// Video memory as the driver tells it, where it does; else what a frame
// chain at the largest renderable size needs, several times over.
uint64_t VideoMemory(GlRoot& g) {
    const GlApi& f = g.api;
    const char* ext = reinterpret_cast<const char*>(f.glGetString(GL_EXTENSIONS));
    GLint kb[4] = {0, 0, 0, 0};
    if (HasWord(ext, "GL_NVX_gpu_memory_info")) {
        f.glGetIntegerv(0x9048, kb);  // GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX
        if (f.glGetError() == GL_NO_ERROR && kb[0] > 0) return static_cast<uint64_t>(kb[0]) * 1024;
    }
    if (HasWord(ext, "GL_ATI_meminfo")) {
        f.glGetIntegerv(0x87FC, kb);  // TEXTURE_FREE_MEMORY_ATI
        if (f.glGetError() == GL_NO_ERROR && kb[0] > 0) return static_cast<uint64_t>(kb[0]) * 1024;
    }
    const uint64_t side = static_cast<uint64_t>(g.maxSize > 0 ? std::min(g.maxSize, 8192) : 4096);
    return side * side * 4 * 4;
}

bool MakeContext(GlRoot& g, void* native) {
    GlApi& f = g.api;
    if (FAILED(Injected(Call::GlDisplay))) {
        Note("the EGL display cannot be opened");
        return false;
    }
    if (native) {
        const display::Backend* b = display::Active();
        if (b && b->glGuard) b->glGuard();
    }
    g.display = OpenDisplay(g, native);
    EGLint major = 0, minor = 0;
    if (g.display == EGL_NO_DISPLAY || !f.eglInitialize(g.display, &major, &minor)) {
        g.display = EGL_NO_DISPLAY;
        Note("the EGL display cannot be opened");
        return false;
    }
    g.nativeDisplay = native;
    const char* ext = f.eglQueryString(g.display, EGL_EXTENSIONS);
    if (!f.eglBindAPI(EGL_OPENGL_ES_API)) {
        Note("EGL has no OpenGL ES");
        return false;
    }
    const bool configless = HasWord(ext, "EGL_KHR_no_config_context") || HasWord(ext, "EGL_MESA_configless_context");
    const bool surfaceless = HasWord(ext, "EGL_KHR_surfaceless_context");
    g.config = nullptr;
    if (!configless || !surfaceless) {
        const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE,
                               native ? EGL_WINDOW_BIT | EGL_PBUFFER_BIT : EGL_PBUFFER_BIT, EGL_RED_SIZE, 8,
                               EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
        EGLint n = 0;
        if (!f.eglChooseConfig(g.display, want, &g.config, 1, &n) || n < 1) {
            Note("EGL offers no OpenGL ES 3 configuration");
            return false;
        }
    }
    if (FAILED(Injected(Call::GlContext))) {
        Note("no OpenGL ES 3 context can be made");
        return false;
    }
    g.robust = HasWord(ext, "EGL_EXT_create_context_robustness");
    const EGLint robustAttrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                  EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT, EGL_LOSE_CONTEXT_ON_RESET_EXT,
                                  EGL_NONE};
    const EGLint plainAttrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    g.context = g.robust ? f.eglCreateContext(g.display, g.config, EGL_NO_CONTEXT, robustAttrs) : EGL_NO_CONTEXT;
    if (g.context == EGL_NO_CONTEXT) {
        g.robust = false;
        g.context = f.eglCreateContext(g.display, g.config, EGL_NO_CONTEXT, plainAttrs);
    }
    if (g.context == EGL_NO_CONTEXT) {
        Note("no OpenGL ES 3 context can be made");
        return false;
    }
    if (!surfaceless) {
        const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        g.pbuffer = f.eglCreatePbufferSurface(g.display, g.config, size);
        if (g.pbuffer == EGL_NO_SURFACE) {
            Note("EGL has neither surfaceless contexts nor pbuffers");
            return false;
        }
    }
    g.current = EGL_NO_SURFACE;
    if (!f.eglMakeCurrent(g.display, g.pbuffer, g.pbuffer, g.context)) {
        Note("the OpenGL ES context cannot be made current");
        return false;
    }
    g.current = g.pbuffer;
    ++g.generation;
    g.cache = GlCache{};
    std::snprintf(g.renderer, sizeof g.renderer, "%s",
                  reinterpret_cast<const char*>(f.glGetString(GL_RENDERER)) ?: "unknown renderer");
    std::snprintf(g.version, sizeof g.version, "%s",
                  reinterpret_cast<const char*>(f.glGetString(GL_VERSION)) ?: "OpenGL ES");
    g.software = SoftwareRendererName(g.renderer) || DeviceMarkedSoftware(g);
    // Auto's decision turns a software renderer down at once (GlOffered):
    // building the shaders for it would only cost the compiler's time and memory.
    if (g.software && g.deciding) return true;
    const char* glExt = reinterpret_cast<const char*>(f.glGetString(GL_EXTENSIONS));
    g.readBgra = HasWord(glExt, "GL_EXT_read_format_bgra");
    if (!(HasWord(glExt, "GL_KHR_robustness") || HasWord(glExt, "GL_EXT_robustness")))
        f.glGetGraphicsResetStatus = nullptr;
    f.glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &g.maxSize);
    GLint tex = 0;
    f.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tex);
    g.maxSize = std::min(g.maxSize, tex);
    GLint block = 0;
    f.glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &block);
    if (block < kGlMaxLights * kGlLightVectors * 16) {
        Note("the OpenGL ES context has too small uniform blocks");
        return false;
    }
    g.noPerspective = HasWord(glExt, "GL_NV_shader_noperspective_interpolation");
    if (!GlBuildPrograms(g) || !MakeStreams(g)) {
        Note("the device's shaders do not build on this OpenGL ES");
        return false;
    }
    g.videoMemory = VideoMemory(g);
    // A software renderer's frame takes its bins from the heap and gives
    // them back at its end; glibc would hand the top of the heap to the
    // system and fault it in again every frame.
    if (g.software) mallopt(M_TRIM_THRESHOLD, 64 << 20);
    f.glDisable(GL_DITHER);
    f.glEnable(GL_SCISSOR_TEST);
    f.glFrontFace(GL_CCW);
    f.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    f.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    return true;
}

void* NativeDisplay() {
    const display::Backend* b = display::Active();
    return b && b->glNativeDisplay ? b->glNativeDisplay() : nullptr;
}

}  // namespace

void GlGuard() {
    if (!g_dx.gl || !g_dx.gl->nativeDisplay) return;
    const display::Backend* b = display::Active();
    if (b && b->glGuard) b->glGuard();
}

GlRoot& Gl() {
    if (!g_dx.gl) g_dx.gl = new GlRoot;
    return *g_dx.gl;
}

GlSetting GlSettingFromEnvironment() {
    const char* v = std::getenv("PLONKADE_GL");
    if (!v || !*v || std::strcmp(v, "auto") == 0) return GlSetting::Auto;
    if (std::strcmp(v, "on") == 0 || std::strcmp(v, "1") == 0) return GlSetting::On;
    if (std::strcmp(v, "off") == 0 || std::strcmp(v, "0") == 0) return GlSetting::Off;
    static bool told = false;
    if (!told) std::fprintf(stderr, "plonkade: PLONKADE_GL='%s' is not auto, on or off; using auto\n", platform::Printable(v).c_str());
    told = true;
    return GlSetting::Auto;
}

void GlTearDown(bool lost) {
    if (!g_dx.gl) return;
    GlRoot& g = *g_dx.gl;
    // Every surface's GL objects go with the context.
    for (DirectDraw* o = g_dx.objects; o; o = o->next)
        for (Surface* s = o->surfaces; s; s = s->nextInDD)
            if (s->gl.generation) {
                s->gl = GlPixels{};
                if (lost) s->lost = true;
            }
    const GlApi& f = g.api;
    if (g.display != EGL_NO_DISPLAY) {
        GlGuard();
        f.eglMakeCurrent(g.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        for (GlWindowSurface& w : g.windows) {
            if (w.surface != EGL_NO_SURFACE) f.eglDestroySurface(g.display, w.surface);
            w = GlWindowSurface{};
        }
        if (g.pbuffer != EGL_NO_SURFACE) f.eglDestroySurface(g.display, g.pbuffer);
        if (g.context != EGL_NO_CONTEXT) f.eglDestroyContext(g.display, g.context);
        // The display stays initialised: terminating it would end other
        // users of the same EGL display in this process.
    }
    g.pbuffer = EGL_NO_SURFACE;
    g.context = EGL_NO_CONTEXT;
    g.current = EGL_NO_SURFACE;
    for (GlDrawProgram& p : g.programs) p = GlDrawProgram{};
    g.batch.count = 0;
    g.vertexArray = g.lightBuffer = g.instanceBuffer = 0;
    g.vertices.buffer = g.indices.buffer = 0;
    g.cache = GlCache{};
}

bool GlReady() {
    GlRoot& g = Gl();
    if (g.declined) return false;
    if (!g.apiTried) {
        g.apiTried = true;
        const char* why = "";
        g.apiLoaded = LoadGlApi(&g.api, &why);
        if (!g.apiLoaded) Note(why);
    }
    if (!g.apiLoaded) return false;
    void* native = NativeDisplay();
    if (g.context != EGL_NO_CONTEXT && native != g.nativeDisplay) {
        // The display was closed and opened again: everything made on the old one is gone.
        GlTearDown(false);
        g.display = EGL_NO_DISPLAY;
    }
    if (g.context != EGL_NO_CONTEXT) return true;
    if (!MakeContext(g, native)) {
        GlTearDown(false);
        return false;
    }
    return true;
}

namespace {

// A renderer that is not offered is let go at once: llvmpipe keeps a pool
// of threads for a context nothing would draw with. The display stays
// initialised (see GlTearDown); the driver's memory goes only with it.
void Decline(GlRoot& g) {
    GlTearDown(false);
    if (g.display != EGL_NO_DISPLAY) g.api.eglReleaseThread();
    g.declined = true;
}

void SayDeclined(GlRoot& g, const char* renderer) {
    if (!g.reported && Telling())
        std::fprintf(stderr, "plonkade: no hardware device: %s is a software renderer (PLONKADE_GL=on uses it)\n",
                     renderer);
    g.reported = true;
}

}  // namespace

GlProbeAnswer GlMakeProbeContext(char* renderer, size_t size) {
    GlRoot g;
    const char* why = "";
    if (!LoadGlApi(&g.api, &why)) {
        Note(why);
        return GlProbeAnswer::NoGpu;
    }
    if (!HasWord(g.api.eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless"))
        return GlProbeAnswer::Unknown;
    g.deciding = true;
    const bool made = MakeContext(g, nullptr);
    std::snprintf(renderer, size, "%s", g.renderer);
    if (!made) return GlProbeAnswer::NoGpu;
    return g.software ? GlProbeAnswer::Software : GlProbeAnswer::Hardware;
}

bool GlOffered() {
    GlRoot& g = Gl();
    const GlSetting setting = GlSettingFromEnvironment();
    if (setting == GlSetting::Off) return false;
    // Mesa's warnings (a DRI2 authentication refused, say) are no fault of
    // a run that goes on without them; PLONKADE_GL asks to hear them.
    if (!Telling()) setenv("EGL_LOG_LEVEL", "fatal", 0);
    if (setting == GlSetting::Auto && !g.probed) {
        g.probed = true;
        const GlProbe probe = ProbeForGpu();
        if (probe.answer == GlProbeAnswer::NoGpu || probe.answer == GlProbeAnswer::Software) {
            if (probe.answer == GlProbeAnswer::Software) SayDeclined(g, probe.renderer);
            else if (!g.reported) Note("no GPU answers on this machine");
            g.reported = true;
            Decline(g);  // a context made before (a test's) goes too
            return false;
        }
        g.probedHardware = probe.answer == GlProbeAnswer::Hardware;
    }
    g.deciding = setting == GlSetting::Auto && !g.probedHardware;
    const bool ready = GlReady();
    g.deciding = false;
    if (!ready) return false;
    if (setting == GlSetting::Auto && g.software) {
        SayDeclined(g, g.renderer);
        Decline(g);
        return false;
    }
    return true;
}

bool GlLost() {
    if (!g_dx.gl || g_dx.gl->context == EGL_NO_CONTEXT) return false;
    GlRoot& g = *g_dx.gl;
    bool lost = FAILED(Injected(Call::GlContextLost));
    if (!lost && g.api.glGetGraphicsResetStatus) lost = g.api.glGetGraphicsResetStatus() != GL_NO_ERROR;
    if (!lost) return false;
    std::fprintf(stderr, "plonkade: the OpenGL ES context was lost; making a new one\n");
    GlTearDown(true);
    return true;
}

bool GlMakeCurrent(EGLSurface surface) {
    GlRoot& g = Gl();
    if (g.context == EGL_NO_CONTEXT) return false;
    if (surface == EGL_NO_SURFACE) surface = g.pbuffer;
    if (g.current == surface) return true;
    GlGuard();
    if (!g.api.eglMakeCurrent(g.display, surface, surface, g.context)) return false;
    g.current = surface;
    g.cache.framebuffer = ~0u;
    // Mesa sets the viewport and scissor to a window's size the first time
    // a context made without a surface meets one.
    g.cache.viewport[0] = -1;
    g.cache.scissor[0] = -1;
    return true;
}

EGLSurface GlWindow(uint64_t window) {
    GlRoot& g = Gl();
    if (g.context == EGL_NO_CONTEXT || !g.nativeDisplay) return EGL_NO_SURFACE;
    const display::Backend* b = display::Active();
    if (!b || !b->glWindowVisual) return EGL_NO_SURFACE;
    GlWindowSurface* slot = nullptr;
    for (GlWindowSurface& w : g.windows)
        if (w.window == window) {
            if (w.failed) return EGL_NO_SURFACE;
            slot = &w;
        }
    if (!slot) {
        for (GlWindowSurface& w : g.windows)
            if (w.window == 0) {
                slot = &w;
                break;
            }
        if (!slot) return EGL_NO_SURFACE;
        slot->window = window;
        slot->failed = true;
        // A configuration of the window's own visual.
        const GlApi& f = g.api;
        const EGLint visual = static_cast<EGLint>(b->glWindowVisual(window));
        const bool wayland = b->glPlatform && b->glPlatform() == display::GlPlatform::Wayland;
        EGLConfig configs[64];
        EGLint n = 0;
        const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_NONE};
        if (visual && f.eglChooseConfig(g.display, want, configs, 64, &n)) {
            for (EGLint i = 0; i < n; ++i) {
                EGLint id = 0;
                f.eglGetConfigAttrib(g.display, configs[i], EGL_NATIVE_VISUAL_ID, &id);
                if (id == 0 && wayland) {
                    // Mesa's Wayland configurations name no format: XRGB8888 is 8-bit red, no alpha.
                    EGLint red = 0, alpha = 0;
                    f.eglGetConfigAttrib(g.display, configs[i], EGL_RED_SIZE, &red);
                    f.eglGetConfigAttrib(g.display, configs[i], EGL_ALPHA_SIZE, &alpha);
                    if (red == 8 && alpha == 0) id = visual;
                }
                if (id != visual || (g.config && configs[i] != g.config)) continue;
                GlGuard();
                const uintptr_t native = b->glNativeWindow ? b->glNativeWindow(window) : window;
                if (!native) break;
                EGLSurface s = f.eglCreateWindowSurface(g.display, configs[i],
                                                        static_cast<EGLNativeWindowType>(native), nullptr);
                if (s == EGL_NO_SURFACE) continue;
                slot->surface = s;
                slot->failed = false;
                break;
            }
        }
        if (slot->failed) {
            std::fprintf(stderr, "plonkade: window 0x%llx has no EGL surface; its frames are copied\n",
                         static_cast<unsigned long long>(window));
            return EGL_NO_SURFACE;
        }
        if (!GlMakeCurrent(slot->surface)) return EGL_NO_SURFACE;
        // Paced by the display's vertical blank.
        f.eglSwapInterval(g.display, 1);
        return slot->surface;
    }
    return GlMakeCurrent(slot->surface) ? slot->surface : EGL_NO_SURFACE;
}

void GlForgetWindow(uint64_t window) {
    if (!g_dx.gl) return;
    GlRoot& g = *g_dx.gl;
    for (GlWindowSurface& w : g.windows) {
        if (w.window != window) continue;
        if (w.surface != EGL_NO_SURFACE) {
            if (g.current == w.surface) GlMakeCurrent(EGL_NO_SURFACE);
            GlGuard();
            g.api.eglDestroySurface(g.display, w.surface);
        }
        w = GlWindowSurface{};
    }
}

void GlReportDevice(bool hardware) {
    if (!Telling()) return;
    static int last = -1;
    if (last == static_cast<int>(hardware)) return;
    last = hardware;
    if (hardware && g_dx.gl)
        std::fprintf(stderr, "plonkade: Direct3D device: hardware (%s, %s)\n", g_dx.gl->version, g_dx.gl->renderer);
    else
        std::fprintf(stderr, "plonkade: Direct3D device: software rasteriser\n");
}

}  // namespace directx
