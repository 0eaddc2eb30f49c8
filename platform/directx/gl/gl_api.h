// The EGL and OpenGL ES 3 entry points the hardware device uses, loaded at
// run time.
//
// Nothing links against libEGL or libGLESv2: both are opened with dlopen
// the first time a hardware device is considered, and every entry point is
// looked up by name. A machine without them (or with a broken driver) then
// runs as before, on the software device; the headers are used for types
// and constants only.
//
// The table lists each function once (GL_API_FUNCTIONS); optional ones (an
// extension's) may stay null and their callers check them.
#pragma once

#define EGL_EGL_PROTOTYPES 0
#define GL_GLES_PROTOTYPES 0
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

namespace directx {

// X(return type, name without the prefix, parameters); required entries.
#define EGL_API_FUNCTIONS(X)                                                                         \
    X(EGLint, GetError, (void))                                                                      \
    X(const char*, QueryString, (EGLDisplay, EGLint))                                                \
    X(EGLBoolean, Initialize, (EGLDisplay, EGLint*, EGLint*))                                        \
    X(EGLBoolean, Terminate, (EGLDisplay))                                                           \
    X(EGLBoolean, BindAPI, (EGLenum))                                                                \
    X(EGLBoolean, ChooseConfig, (EGLDisplay, const EGLint*, EGLConfig*, EGLint, EGLint*))            \
    X(EGLBoolean, GetConfigs, (EGLDisplay, EGLConfig*, EGLint, EGLint*))                             \
    X(EGLBoolean, GetConfigAttrib, (EGLDisplay, EGLConfig, EGLint, EGLint*))                         \
    X(EGLContext, CreateContext, (EGLDisplay, EGLConfig, EGLContext, const EGLint*))                 \
    X(EGLBoolean, DestroyContext, (EGLDisplay, EGLContext))                                          \
    X(EGLBoolean, MakeCurrent, (EGLDisplay, EGLSurface, EGLSurface, EGLContext))                     \
    X(EGLSurface, CreateWindowSurface, (EGLDisplay, EGLConfig, EGLNativeWindowType, const EGLint*))  \
    X(EGLSurface, CreatePbufferSurface, (EGLDisplay, EGLConfig, const EGLint*))                      \
    X(EGLBoolean, DestroySurface, (EGLDisplay, EGLSurface))                                          \
    X(EGLBoolean, SwapBuffers, (EGLDisplay, EGLSurface))                                             \
    X(EGLBoolean, SwapInterval, (EGLDisplay, EGLint))                                                \
    X(EGLBoolean, ReleaseThread, (void))

// Optional EGL entries, found through eglGetProcAddress.
#define EGL_API_OPTIONAL(X)                                                                          \
    X(EGLDisplay, GetPlatformDisplayEXT, (EGLenum, void*, const EGLint*))                            \
    X(EGLBoolean, QueryDisplayAttribEXT, (EGLDisplay, EGLint, EGLAttrib*))                           \
    X(const char*, QueryDeviceStringEXT, (EGLDeviceEXT, EGLint))

#define GL_API_FUNCTIONS(X)                                                                          \
    X(const GLubyte*, GetString, (GLenum))                                                           \
    X(void, GetIntegerv, (GLenum, GLint*))                                                           \
    X(GLenum, GetError, (void))                                                                      \
    X(GLuint, CreateShader, (GLenum))                                                                \
    X(void, ShaderSource, (GLuint, GLsizei, const GLchar* const*, const GLint*))                     \
    X(void, CompileShader, (GLuint))                                                                 \
    X(void, GetShaderiv, (GLuint, GLenum, GLint*))                                                   \
    X(void, GetShaderInfoLog, (GLuint, GLsizei, GLsizei*, GLchar*))                                  \
    X(void, DeleteShader, (GLuint))                                                                  \
    X(GLuint, CreateProgram, (void))                                                                 \
    X(void, AttachShader, (GLuint, GLuint))                                                          \
    X(void, BindAttribLocation, (GLuint, GLuint, const GLchar*))                                     \
    X(void, LinkProgram, (GLuint))                                                                   \
    X(void, GetProgramiv, (GLuint, GLenum, GLint*))                                                  \
    X(void, GetProgramInfoLog, (GLuint, GLsizei, GLsizei*, GLchar*))                                 \
    X(void, DeleteProgram, (GLuint))                                                                 \
    X(void, UseProgram, (GLuint))                                                                    \
    X(GLint, GetUniformLocation, (GLuint, const GLchar*))                                            \
    X(GLuint, GetUniformBlockIndex, (GLuint, const GLchar*))                                         \
    X(void, UniformBlockBinding, (GLuint, GLuint, GLuint))                                           \
    X(void, BindBufferRange, (GLenum, GLuint, GLuint, GLintptr, GLsizeiptr))                         \
    X(void, Uniform1i, (GLint, GLint))                                                               \
    X(void, Uniform4fv, (GLint, GLsizei, const GLfloat*))                                            \
    X(void, Uniform4iv, (GLint, GLsizei, const GLint*))                                              \
    X(void, UniformMatrix4fv, (GLint, GLsizei, GLboolean, const GLfloat*))                           \
    X(void, GenTextures, (GLsizei, GLuint*))                                                         \
    X(void, DeleteTextures, (GLsizei, const GLuint*))                                                \
    X(void, BindTexture, (GLenum, GLuint))                                                           \
    X(void, TexStorage2D, (GLenum, GLsizei, GLenum, GLsizei, GLsizei))                               \
    X(void, TexSubImage2D, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)) \
    X(void, TexParameteri, (GLenum, GLenum, GLint))                                                  \
    X(void, GenFramebuffers, (GLsizei, GLuint*))                                                     \
    X(void, DeleteFramebuffers, (GLsizei, const GLuint*))                                            \
    X(void, BindFramebuffer, (GLenum, GLuint))                                                       \
    X(void, FramebufferTexture2D, (GLenum, GLenum, GLenum, GLuint, GLint))                           \
    X(void, FramebufferRenderbuffer, (GLenum, GLenum, GLenum, GLuint))                               \
    X(GLenum, CheckFramebufferStatus, (GLenum))                                                      \
    X(void, GenRenderbuffers, (GLsizei, GLuint*))                                                    \
    X(void, DeleteRenderbuffers, (GLsizei, const GLuint*))                                           \
    X(void, BindRenderbuffer, (GLenum, GLuint))                                                      \
    X(void, RenderbufferStorage, (GLenum, GLenum, GLsizei, GLsizei))                                 \
    X(void, BlitFramebuffer, (GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum)) \
    X(void, ReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))                     \
    X(void, PixelStorei, (GLenum, GLint))                                                            \
    X(void, Viewport, (GLint, GLint, GLsizei, GLsizei))                                              \
    X(void, Scissor, (GLint, GLint, GLsizei, GLsizei))                                               \
    X(void, Enable, (GLenum))                                                                        \
    X(void, Disable, (GLenum))                                                                       \
    X(void, ClearColor, (GLfloat, GLfloat, GLfloat, GLfloat))                                        \
    X(void, ClearDepthf, (GLfloat))                                                                  \
    X(void, ClearStencil, (GLint))                                                                   \
    X(void, Clear, (GLbitfield))                                                                     \
    X(void, ColorMask, (GLboolean, GLboolean, GLboolean, GLboolean))                                 \
    X(void, DepthMask, (GLboolean))                                                                  \
    X(void, StencilMask, (GLuint))                                                                   \
    X(void, DepthFunc, (GLenum))                                                                     \
    X(void, DepthRangef, (GLfloat, GLfloat))                                                         \
    X(void, CullFace, (GLenum))                                                                      \
    X(void, FrontFace, (GLenum))                                                                     \
    X(void, GenBuffers, (GLsizei, GLuint*))                                                          \
    X(void, DeleteBuffers, (GLsizei, const GLuint*))                                                 \
    X(void, BindBuffer, (GLenum, GLuint))                                                            \
    X(void, BufferData, (GLenum, GLsizeiptr, const void*, GLenum))                                   \
    X(void, BufferSubData, (GLenum, GLintptr, GLsizeiptr, const void*))                              \
    X(void, GenVertexArrays, (GLsizei, GLuint*))                                                     \
    X(void, DeleteVertexArrays, (GLsizei, const GLuint*))                                            \
    X(void, BindVertexArray, (GLuint))                                                               \
    X(void, VertexAttribPointer, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))           \
    X(void, EnableVertexAttribArray, (GLuint))                                                       \
    X(void, DisableVertexAttribArray, (GLuint))                                                      \
    X(void, VertexAttrib4f, (GLuint, GLfloat, GLfloat, GLfloat, GLfloat))                            \
    X(void, DrawElements, (GLenum, GLsizei, GLenum, const void*))                                    \
    X(void, DrawArrays, (GLenum, GLint, GLsizei))                                                    \
    X(void, DrawElementsInstanced, (GLenum, GLsizei, GLenum, const void*, GLsizei))                  \
    X(void, DrawArraysInstanced, (GLenum, GLint, GLsizei, GLsizei))                                  \
    X(void, VertexAttribDivisor, (GLuint, GLuint))                                                   \
    X(void, Flush, (void))                                                                           \
    X(void, Finish, (void))

// Optional GL entries (the robustness extensions).
#define GL_API_OPTIONAL(X) X(GLenum, GetGraphicsResetStatus, (void))

struct GlApi {
#define PLONKADE_GL_MEMBER(ret, name, params) ret (*egl##name) params = nullptr;
    EGL_API_FUNCTIONS(PLONKADE_GL_MEMBER)
    EGL_API_OPTIONAL(PLONKADE_GL_MEMBER)
#undef PLONKADE_GL_MEMBER
    void* (*eglGetProcAddress)(const char*) = nullptr;
#define PLONKADE_GL_MEMBER(ret, name, params) ret (*gl##name) params = nullptr;
    GL_API_FUNCTIONS(PLONKADE_GL_MEMBER)
    GL_API_OPTIONAL(PLONKADE_GL_MEMBER)
#undef PLONKADE_GL_MEMBER
};

// Opens the libraries and fills the table once; false (and the reason in
// *why) when a library or a required entry is missing.
bool LoadGlApi(GlApi* api, const char** why);

}  // namespace directx
