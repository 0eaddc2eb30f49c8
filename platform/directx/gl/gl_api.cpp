// Run-time loading of EGL and OpenGL ES 3; see gl_api.h.
#include "directx/gl/gl_api.h"

#include <dlfcn.h>

namespace directx {

namespace {

void* OpenFirst(const char* const* names) {
    for (const char* const* n = names; *n; ++n)
        if (void* h = dlopen(*n, RTLD_NOW | RTLD_LOCAL)) return h;
    return nullptr;
}

}  // namespace

bool LoadGlApi(GlApi* api, const char** why) {
    // Kept open for the life of the process: drivers do not unload cleanly.
    static void* egl = nullptr;
    static void* gles = nullptr;
    static const char* const eglNames[] = {"libEGL.so.1", "libEGL.so", nullptr};
    static const char* const glesNames[] = {"libGLESv2.so.2", "libGLESv2.so", nullptr};
    if (!egl) egl = OpenFirst(eglNames);
    if (!egl) {
        *why = "libEGL is not installed";
        return false;
    }
    if (!gles) gles = OpenFirst(glesNames);
    if (!gles) {
        *why = "libGLESv2 is not installed";
        return false;
    }
    GlApi a;
    a.eglGetProcAddress = reinterpret_cast<void* (*)(const char*)>(dlsym(egl, "eglGetProcAddress"));
    if (!a.eglGetProcAddress) {
        *why = "libEGL has no eglGetProcAddress";
        return false;
    }
    bool complete = true;
#define PLONKADE_GL_LOAD(lib, prefix, ret, name, params)                                       \
    {                                                                                          \
        void* p = dlsym(lib, #prefix #name);                                                    \
        if (!p) p = a.eglGetProcAddress(#prefix #name);                                         \
        a.prefix##name = reinterpret_cast<ret(*) params>(p);                                   \
        complete &= p != nullptr;                                                              \
    }
#define PLONKADE_EGL(ret, name, params) PLONKADE_GL_LOAD(egl, egl, ret, name, params)
#define PLONKADE_GL(ret, name, params) PLONKADE_GL_LOAD(gles, gl, ret, name, params)
    EGL_API_FUNCTIONS(PLONKADE_EGL)
    GL_API_FUNCTIONS(PLONKADE_GL)
#undef PLONKADE_EGL
#undef PLONKADE_GL
#undef PLONKADE_GL_LOAD
    if (!complete) {
        *why = "an EGL or OpenGL ES 3 entry point is missing";
        return false;
    }
#define PLONKADE_OPT(ret, name, params) \
    a.egl##name = reinterpret_cast<ret(*) params>(a.eglGetProcAddress("egl" #name));
    EGL_API_OPTIONAL(PLONKADE_OPT)
#undef PLONKADE_OPT
    void* reset = a.eglGetProcAddress("glGetGraphicsResetStatusKHR");
    if (!reset) reset = a.eglGetProcAddress("glGetGraphicsResetStatusEXT");
    a.glGetGraphicsResetStatus = reinterpret_cast<GLenum (*)()>(reset);
    *api = a;
    return true;
}

}  // namespace directx
