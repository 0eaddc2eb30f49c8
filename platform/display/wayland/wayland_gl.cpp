// What EGL needs from the wayland backend for the hardware device: our
// connection (EGL's Wayland platform runs on it, with an event queue of its
// own) and, per top-level window, a wl_egl_window on its surface. Once a
// window has one its frames reach the compositor through EGL alone: the
// backend commits no buffer of its own to that surface again.
#include "display/wayland/wayland_internal.h"

#include <wayland-egl.h>

namespace wl {

namespace {

Surface* TopSurface(WindowId id) {
    display::TreeWindow* w = g ? Find(id) : nullptr;
    return w && !w->parent ? SurfaceOf(id) : nullptr;
}

}  // namespace

void* GlNativeDisplay() { return g ? g->dpy : nullptr; }

display::GlPlatform GlPlatform() { return display::GlPlatform::Wayland; }

// EGL's Wayland platform gives a configuration the DRM format of its
// buffers as its native visual; XRGB8888 is the one every driver has.
unsigned long GlWindowVisual(WindowId id) { return TopSurface(id) ? 0x34325258 /* 'XR24' */ : 0; }

uintptr_t GlNativeWindow(WindowId id) {
    Surface* s = TopSurface(id);
    display::TreeWindow* w = s ? Find(id) : nullptr;
    if (!w || w->width <= 0 || w->height <= 0) return 0;
    if (!s->eglWindow) {
        // EGL may attach a buffer only to a surface the compositor has configured.
        const int64_t until = NowMs() + 2000;
        while (!s->configured && NowMs() < until) Pump((int)(until - NowMs()));
        if (!s->configured) return 0;
        s->eglWindow = wl_egl_window_create(s->surface, w->width, w->height);
        if (!s->eglWindow) return 0;
        if (s->fullScreen && s->viewport) {
            Output* o = s->on ? s->on : FirstOutput();
            const int scale = o ? o->scale : 1;
            wp_viewport_set_destination(s->viewport, s->logicalW > 0 ? s->logicalW : std::max(1, w->width / scale),
                                        s->logicalH > 0 ? s->logicalH : std::max(1, w->height / scale));
        }
    }
    return reinterpret_cast<uintptr_t>(s->eglWindow);
}

void DropGlWindow(Surface* s) {
    if (s->eglWindow) wl_egl_window_destroy(s->eglWindow);
    s->eglWindow = nullptr;
}

}  // namespace wl
