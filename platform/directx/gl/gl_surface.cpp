// GL objects of video-memory surfaces, read-back, upload and showing frames
// in a window's EGL surface; see gl_surface.h and gl_context.h.
//
// Colour surfaces are RGB565 or RGBA8 textures, each with a framebuffer;
// rows are stored top row first (gl_shaders.cpp), so reading back and
// uploading copy rows as they are, and only showing a frame in a window
// turns it over. Depth buffers are renderbuffers of the listed depth.
#include "directx/gl/gl_surface.h"

#include <algorithm>
#include <cstring>

#include "directx/gl/gl_context.h"
#include "directx/ddraw/pixels.h"
#include "display/display.h"

namespace directx {

namespace {

constexpr GLenum kBgra = 0x80E1;  // GL_BGRA_EXT, from EXT_read_format_bgra

void Forget(const GlPixels& p) {
    GlRoot& g = Gl();
    if (g.context == EGL_NO_CONTEXT || p.generation != g.generation) return;
    GlFlushDraws();
    const GlApi& f = g.api;
    if (p.framebuffer) {
        if (g.cache.framebuffer == p.framebuffer) g.cache.framebuffer = ~0u;
        f.glDeleteFramebuffers(1, &p.framebuffer);
    }
    if (p.texture) f.glDeleteTextures(1, &p.texture);
    if (p.renderbuffer) f.glDeleteRenderbuffers(1, &p.renderbuffer);
}

void BindRead(GlRoot& g, GLuint framebuffer) {
    g.api.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
}

}  // namespace

bool GlCreatePixels(Surface* s) {
    if (FAILED(Injected(Call::GlFramebuffer))) return false;
    if (!GlReady()) return false;
    GlRoot& g = Gl();
    const GlApi& f = g.api;
    if (s->width > g.maxSize || s->height > g.maxSize) return false;
    GlFlushDraws();
    while (f.glGetError() != GL_NO_ERROR) {
    }
    GlPixels p;
    p.generation = g.generation;
    p.serial = ++g.pixelsMade;
    if (s->kind == PixelKind::RGB565 || s->kind == PixelKind::XRGB8888) {
        f.glGenTextures(1, &p.texture);
        f.glBindTexture(GL_TEXTURE_2D, p.texture);
        f.glTexStorage2D(GL_TEXTURE_2D, 1, s->kind == PixelKind::RGB565 ? GL_RGB565 : GL_RGBA8, s->width, s->height);
        f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        f.glGenFramebuffers(1, &p.framebuffer);
        f.glBindFramebuffer(GL_FRAMEBUFFER, p.framebuffer);
        g.cache.framebuffer = p.framebuffer;
        f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p.texture, 0);
        const bool complete = f.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (complete) {
            // New video memory starts black, as the block does.
            f.glDisable(GL_SCISSOR_TEST);
            f.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            f.glClear(GL_COLOR_BUFFER_BIT);
            f.glEnable(GL_SCISSOR_TEST);
        }
        if (!complete || f.glGetError() != GL_NO_ERROR) {
            Forget(p);
            return false;
        }
    } else {
        const bool stencil = (s->format.dwFlags & DDPF_STENCILBUFFER) != 0;
        const GLenum format = s->kind == PixelKind::Z16 ? GL_DEPTH_COMPONENT16
                              : stencil                  ? GL_DEPTH24_STENCIL8
                                                         : GL_DEPTH_COMPONENT24;
        f.glGenRenderbuffers(1, &p.renderbuffer);
        f.glBindRenderbuffer(GL_RENDERBUFFER, p.renderbuffer);
        f.glRenderbufferStorage(GL_RENDERBUFFER, format, s->width, s->height);
        if (f.glGetError() != GL_NO_ERROR) {
            Forget(p);
            return false;
        }
    }
    s->gl = p;
    return true;
}

void GlDestroyPixels(Surface* s) {
    if (!s->OnGl()) return;
    Forget(s->gl);
    s->gl = GlPixels{};
}

bool GlCreateChainPixels(Surface* front) {
    for (Surface* s = front; s; s = s->chainNext)
        if (!GlCreatePixels(s)) {
            for (Surface* t = front; t != s; t = t->chainNext) GlDestroyPixels(t);
            return false;
        }
    return true;
}

void GlRefuseChain(Surface* member) {
    for (Surface* s = member->chainRoot ? member->chainRoot : member; s; s = s->chainNext) {
        GlToCpu(s);
        GlDestroyPixels(s);
        s->glRefused = true;
    }
}

void GlToCpu(Surface* s) {
    if (!s->OnGl() || !s->gl.gpuNewer || !s->bits || !s->gl.framebuffer) return;
    GlRoot& g = Gl();
    if (!GlReady() || s->gl.generation != g.generation) return;
    GlFlushDraws();
    const GlApi& f = g.api;
    BindRead(g, s->gl.framebuffer);
    const int w = s->width, h = s->height;
    if (s->kind == PixelKind::XRGB8888) {
        f.glPixelStorei(GL_PACK_ROW_LENGTH, s->pitch / 4);
        f.glReadPixels(0, 0, w, h, g.readBgra ? kBgra : GL_RGBA, GL_UNSIGNED_BYTE, s->bits);
        f.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        if (!g.readBgra)
            for (int y = 0; y < h; ++y) {
                uint8_t* p = s->bits + static_cast<size_t>(y) * s->pitch;
                for (int x = 0; x < w; ++x, p += 4) std::swap(p[0], p[2]);
            }
    } else {
        GLint format = 0, type = 0;
        f.glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &format);
        f.glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &type);
        if (format == GL_RGB && type == GL_UNSIGNED_SHORT_5_6_5) {
            f.glPixelStorei(GL_PACK_ROW_LENGTH, s->pitch / 2);
            f.glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, s->bits);
            f.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        } else {
            const size_t need = static_cast<size_t>(w) * h * 4;
            if (g.scratch.size() < need) g.scratch.resize(need);
            f.glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, g.scratch.data());
            for (int y = 0; y < h; ++y) {
                const uint8_t* q = g.scratch.data() + static_cast<size_t>(y) * w * 4;
                uint16_t* p = reinterpret_cast<uint16_t*>(s->bits + static_cast<size_t>(y) * s->pitch);
                for (int x = 0; x < w; ++x, q += 4)
                    p[x] = static_cast<uint16_t>(((q[0] * 31 + 127) / 255) << 11 | ((q[1] * 63 + 127) / 255) << 5 |
                                                 ((q[2] * 31 + 127) / 255));
            }
        }
    }
    s->gl.gpuNewer = false;
}

void GlToGpu(Surface* s) {
    if (!s->OnGl() || !s->gl.cpuNewer || !s->bits || !s->gl.texture) return;
    GlRoot& g = Gl();
    if (!GlReady() || s->gl.generation != g.generation) return;
    GlFlushDraws();
    const GlApi& f = g.api;
    f.glBindTexture(GL_TEXTURE_2D, s->gl.texture);
    const int w = s->width, h = s->height;
    if (s->kind == PixelKind::RGB565) {
        f.glPixelStorei(GL_UNPACK_ROW_LENGTH, s->pitch / 2);
        f.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, s->bits);
        f.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        const size_t need = static_cast<size_t>(w) * h * 4;
        if (g.scratch.size() < need) g.scratch.resize(need);
        for (int y = 0; y < h; ++y) {
            const uint8_t* p = s->bits + static_cast<size_t>(y) * s->pitch;
            uint8_t* q = g.scratch.data() + static_cast<size_t>(y) * w * 4;
            for (int x = 0; x < w; ++x, p += 4, q += 4) {
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
                q[3] = 0;
            }
        }
        f.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, g.scratch.data());
    }
    s->gl.cpuNewer = false;
}

void GlFillDepth(Surface* s, const RECT& r, uint32_t value) {
    if (!s->OnGl() || !s->gl.renderbuffer) return;
    GlRoot& g = Gl();
    if (!GlReady() || s->gl.generation != g.generation) return;
    GlFlushDraws();
    const GlApi& f = g.api;
    // The renderbuffer may belong to no target yet: a framebuffer of its own.
    GLuint fb = 0;
    f.glGenFramebuffers(1, &fb);
    f.glBindFramebuffer(GL_FRAMEBUFFER, fb);
    g.cache.framebuffer = ~0u;
    const bool stencil = (s->format.dwFlags & DDPF_STENCILBUFFER) != 0;
    f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                GL_RENDERBUFFER, s->gl.renderbuffer);
    const uint32_t mask = s->format.dwZBitMask;
    f.glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    g.cache.scissor[0] = -1;
    f.glClearDepthf(mask ? static_cast<float>(static_cast<double>(value & mask) / mask) : 0.0f);
    f.glDepthMask(GL_TRUE);
    g.cache.depthWrite = 1;
    f.glClear(GL_DEPTH_BUFFER_BIT);
    f.glDeleteFramebuffers(1, &fb);
}

void GlRestorePixels(Surface* s) {
    if (s->OnGl() || s->glRefused || !s->video || !ActiveProfile().gl || (s->IsPrimary() && !s->InChain())) return;
    if (!GlCreatePixels(s)) return;  // stays in its block; the software pipeline draws there
    s->gl.cpuNewer = true;
}

GlShown GlShow(uint64_t window, Surface* src, const RECT& sr, bool fit, int x, int y, int w, int h) {
    if (!src->OnGl()) return GlShown::Copy;
    GlFlushDraws();
    if (GlLost()) return GlShown::Lost;
    GlRoot& g = Gl();
    EGLSurface ws = GlWindow(window);
    if (ws == EGL_NO_SURFACE) return GlShown::Copy;
    int cw = 0, ch = 0;
    if (!display::GetClientSize(window, &cw, &ch) || cw <= 0 || ch <= 0) return GlShown::Copy;
    const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    if (fit) {
        const RECT p = FitPicture(cw, ch, sw, sh);
        x = p.left;
        y = p.top;
        w = p.right - p.left;
        h = p.bottom - p.top;
    }
    const GlApi& f = g.api;
    f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    f.glBindFramebuffer(GL_READ_FRAMEBUFFER, src->gl.framebuffer);
    g.cache.framebuffer = ~0u;
    f.glDisable(GL_SCISSOR_TEST);
    f.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    f.glClear(GL_COLOR_BUFFER_BIT);
    // The window's rows run bottom up; the source's top down.
    const bool same = w == sw && h == sh;
    f.glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, x, ch - y, x + w, ch - y - h, GL_COLOR_BUFFER_BIT,
                        same ? GL_NEAREST : GL_LINEAR);
    f.glEnable(GL_SCISSOR_TEST);
    g.cache.scissor[0] = -1;
    GlGuard();
    if (!f.eglSwapBuffers(g.display, ws)) {
        if (f.eglGetError() == EGL_CONTEXT_LOST) {
            GlTearDown(true);
            return GlShown::Lost;
        }
        // A surface lost with no display behind it: the run ends here.
        GlGuard();
    }
    // A software renderer has no vertical blank to wait for.
    if (g.software) display::WaitForRefresh();
    return GlShown::Shown;
}

}  // namespace directx
