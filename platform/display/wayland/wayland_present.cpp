// The wayland backend's presentation: wl_shm buffers, two a surface used
// in turn, each written only once the compositor has released it, and
// frame callbacks for pacing.
//
// A frame covering a top-level window with no child windows shown goes
// straight into a buffer and is committed at once: one pass over the
// frame. It is dropped while the previous frame's callback has not come
// (the compositor is not showing the surface: hidden, occluded, or behind).
// RGB565 frames stay RGB565 where the compositor takes them.
//
// A frame smaller than the full-screen window (an emulated display mode)
// is handed over at its own size, between black bars in a buffer of the
// window's shape, and wp_viewporter scales it on the compositor's side:
// the saver's cost is the small frame's at any output size.
//
// Everything else (dialogs, controls, partial updates) is drawn into the
// window tree, and the top-level window's buffer is composed from it and
// committed when the program next looks for events.
#include "display/wayland/wayland_internal.h"

#include <fcntl.h>
#include <math.h>
#include <sys/mman.h>

#include <algorithm>

namespace wl {

namespace {

void OnRelease(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
const wl_buffer_listener kBuffer = {OnRelease};

void OnFrameDone(void* data, wl_callback* cb, uint32_t) {
    Surface* s = static_cast<Surface*>(data);
    if (s->frame == cb) s->frame = nullptr;
    wl_callback_destroy(cb);
}
const wl_callback_listener kFrame = {OnFrameDone};

void FreeBuffer(Buffer& b) {
    if (b.buffer) wl_buffer_destroy(b.buffer);
    if (b.data) munmap(b.data, b.size);
    b = Buffer{};
}

bool Allocate(Buffer& b, int width, int height, uint32_t format) {
    const int bytes = format == WL_SHM_FORMAT_RGB565 ? 2 : 4;
    const int stride = (width * bytes + 63) & ~63;
    const size_t size = (size_t)stride * height;
    int fd = memfd_create("plonkade-frame", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (ftruncate(fd, (off_t)size) != 0) {
        close(fd);
        return false;
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(g->shm, fd, (int32_t)size);
    b.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(b.buffer, &kBuffer, &b);
    b.data = data;
    b.size = size;
    b.width = width;
    b.height = height;
    b.stride = stride;
    b.format = format;
    b.busy = false;
    return true;
}

// A released buffer of this size and format (the one not shown last when
// both are free), waiting a little for a release; null when none came.
Buffer* TakeBuffer(Surface* s, int width, int height, uint32_t format, int waitMs) {
    const int64_t until = NowMs() + waitMs;
    for (;;) {
        for (int i = 0; i < 2; ++i) {
            Buffer& b = s->buffers[(s->shown + 1 + i) % 2];  // the one not shown first
            if (b.busy) continue;
            if (b.buffer && (b.width != width || b.height != height || b.format != format)) FreeBuffer(b);
            if (!b.buffer && !Allocate(b, width, height, format)) return nullptr;
            return &b;
        }
        const int64_t left = until - NowMs();
        if (left <= 0) return nullptr;
        Pump((int)left);
    }
}

// The size the compositor shows a full-screen surface at, in its own
// (logical) units: what it configured, else the window at its output's scale.
void LogicalSize(Surface* s, const display::TreeWindow* w, int* width, int* height) {
    if (s->logicalW > 0 && s->logicalH > 0) {
        *width = s->logicalW;
        *height = s->logicalH;
        return;
    }
    Output* o = s->on ? s->on : FirstOutput();
    int scale = o ? o->scale : 1;
    *width = std::max(1, w->width / scale);
    *height = std::max(1, w->height / scale);
}

void Commit(Surface* s, Buffer* b, const display::TreeWindow* w) {
    wl_surface_attach(s->surface, b->buffer, 0, 0);
    wl_surface_damage_buffer(s->surface, 0, 0, b->width, b->height);
    if (s->fullScreen && s->viewport) {
        int lw, lh;
        LogicalSize(s, w, &lw, &lh);
        wp_viewport_set_destination(s->viewport, lw, lh);
    } else if (s->fullScreen) {
        Output* o = s->on ? s->on : FirstOutput();
        if (o && o->scale > 1 && b->width % o->scale == 0 && b->height % o->scale == 0)
            wl_surface_set_buffer_scale(s->surface, o->scale);
    }
    if (!s->frame) {
        s->frame = wl_surface_frame(s->surface);
        wl_callback_add_listener(s->frame, &kFrame, s);
    }
    wl_surface_commit(s->surface);
    b->busy = true;
    s->shown = (int)(b - s->buffers);
    FlushOut();
}

// The tree's pixels of a top-level window brought back from what its last
// direct frame showed, before anything is drawn into them.
void Restore(Surface* s, display::TreeWindow* top) {
    s->direct = false;
    top->opaque = true;
    if (top->pixels.size() != (size_t)top->width * top->height) top->pixels.assign((size_t)top->width * top->height, 0);
    Buffer* b = s->shown >= 0 ? &s->buffers[s->shown] : nullptr;
    if (!b || !b->data || b->width != top->width || b->height != top->height) {
        std::fill(top->pixels.begin(), top->pixels.end(), 0u);
        return;
    }
    for (int y = 0; y < top->height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(b->data) + (size_t)y * b->stride;
        uint32_t* dst = &top->pixels[(size_t)y * top->width];
        if (b->format == WL_SHM_FORMAT_RGB565) display::Widen565Row(reinterpret_cast<const uint16_t*>(row), dst, top->width);
        else memcpy(dst, row, (size_t)top->width * 4);
    }
}

bool HasMappedChild(const display::TreeWindow* w) {
    for (WindowId c : w->children)
        if (const display::TreeWindow* child = Find(c); child && child->mapped) return true;
    return false;
}

// The surface a frame for all of w goes straight to, or null when it goes
// through the tree. *drop: the surface is not showing frames now.
Surface* DirectTarget(display::TreeWindow* w, display::TreeRect r, bool* drop) {
    *drop = false;
    if (w->parent || r.x0 != 0 || r.y0 != 0 || r.x1 != w->width || r.y1 != w->height || HasMappedChild(w)) return nullptr;
    Surface* s = SurfaceOf(w->id);
    if (!s || !s->configured || !s->surface || s->eglWindow) return nullptr;
    *drop = s->frame != nullptr && s->direct;
    return s;
}

// Writes rows of r (w's client coordinates) through put(dst, row, x0, n,
// stream): straight into a buffer when the frame is the whole window, else
// into the tree.
template <typename Put>
void Paint(display::TreeWindow* w, display::TreeRect r, Put put) {
    bool drop;
    if (Surface* s = DirectTarget(w, r, &drop)) {
        if (drop) return;
        Buffer* b = TakeBuffer(s, w->width, w->height, WL_SHM_FORMAT_XRGB8888, 100);
        if (!b) return;
        const bool stream = (size_t)w->width * w->height * 4 >= display::kStreamBytes;
        for (int row = 0; row < w->height; ++row)
            put(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(b->data) + (size_t)row * b->stride), row, 0, w->width, stream);
        if (stream) display::EndStreaming();
        s->direct = true;
        s->dirty = false;
        g->paced = s;
        Commit(s, b, w);
        return;
    }
    display::TreeWindow* top = TopLevelOf(w);
    Surface* s = SurfaceOf(top->id);
    if (s && s->direct) Restore(s, top);
    if (!w->opaque) {
        display::ResetPixels(w);
        w->opaque = true;
    }
    for (int row = r.y0; row < r.y1; ++row) put(&w->pixels[(size_t)row * w->width + r.x0], row, r.x0, r.x1 - r.x0, false);
    if (s && g->tree.Viewable(w)) s->dirty = true;
}

template <typename Put>
void PresentFrame(WindowId id, int x, int y, int width, int height, Put put) {
    display::TreeWindow* w = Find(id);
    if (!w) return;
    display::TreeRect r = display::Intersect(display::TreeRect{x, y, x + width, y + height},
                                             display::TreeRect{0, 0, w->width, w->height});
    if (r.Empty()) return;
    Paint(w, r, [&](uint32_t* dst, int row, int x0, int n, bool stream) { put(dst, row - y, x0 - x, n, stream); });
}

}  // namespace

void Present(WindowId id, int x, int y, int width, int height, const uint32_t* pixels, int pitchBytes) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(pixels);
    PresentFrame(id, x, y, width, height, [&](uint32_t* dst, int row, int x0, int n, bool stream) {
        display::CopyRow(reinterpret_cast<const uint32_t*>(base + (ptrdiff_t)row * pitchBytes) + x0, dst, n, stream);
    });
}

void Present565(WindowId id, int x, int y, int width, int height, const uint16_t* pixels, int pitchBytes) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(pixels);
    display::TreeWindow* w = Find(id);
    bool drop;
    Surface* s = w && g->has565 && x == 0 && y == 0 && width == w->width && height == w->height
                     ? DirectTarget(w, display::TreeRect{0, 0, width, height}, &drop)
                     : nullptr;
    if (s) {
        // The compositor takes the 16-bit pixels as they are.
        if (drop) return;
        Buffer* b = TakeBuffer(s, width, height, WL_SHM_FORMAT_RGB565, 100);
        if (!b) return;
        for (int row = 0; row < height; ++row)
            memcpy(static_cast<uint8_t*>(b->data) + (size_t)row * b->stride, base + (ptrdiff_t)row * pitchBytes,
                   (size_t)width * 2);
        s->direct = true;
        s->dirty = false;
        g->paced = s;
        Commit(s, b, w);
        return;
    }
    PresentFrame(id, x, y, width, height, [&](uint32_t* dst, int row, int x0, int n, bool stream) {
        display::Widen565Row(reinterpret_cast<const uint16_t*>(base + (ptrdiff_t)row * pitchBytes) + x0, dst, n, stream);
    });
}

void PresentRows(WindowId id, int x, int y, int width, int height, const display::RowSource& rows) {
    PresentFrame(id, x, y, width, height, [&](uint32_t* dst, int row, int x0, int n, bool stream) {
        rows.write(rows.ctx, row, x0, n, dst, stream);
    });
}

void FillRect(WindowId id, int x, int y, int width, int height, uint32_t xrgb) {
    display::TreeWindow* w = Find(id);
    if (!w) return;
    display::TreeRect r = display::Intersect(display::TreeRect{x, y, x + width, y + height},
                                             display::TreeRect{0, 0, w->width, w->height});
    if (r.Empty()) return;
    Paint(w, r, [xrgb](uint32_t* dst, int, int, int n, bool) { std::fill(dst, dst + n, xrgb); });
}

bool PresentFit(WindowId id, int width, int height, const void* pixels, int pitchBytes, int bitsPerPixel) {
    display::TreeWindow* w = Find(id);
    if (!g->viewporter || !w || !pixels || width <= 0 || height <= 0 || (bitsPerPixel != 16 && bitsPerPixel != 32))
        return false;
    bool drop;
    Surface* s = DirectTarget(w, display::TreeRect{0, 0, w->width, w->height}, &drop);
    if (!s || !s->viewport) return false;
    if (drop) return true;
    // The buffer has the window's shape at the frame's scale.
    const double scale = std::min((double)w->width / width, (double)w->height / height);
    const int bw = std::max(width, (int)lround(w->width / scale)), bh = std::max(height, (int)lround(w->height / scale));
    const int left = (bw - width) / 2, top = (bh - height) / 2;
    const bool keep565 = bitsPerPixel == 16 && g->has565;
    Buffer* b = TakeBuffer(s, bw, bh, keep565 ? WL_SHM_FORMAT_RGB565 : WL_SHM_FORMAT_XRGB8888, 100);
    if (!b) return true;
    const int bytes = keep565 ? 2 : 4;
    const uint8_t* src = static_cast<const uint8_t*>(pixels);
    uint8_t* dst = static_cast<uint8_t*>(b->data);
    // The bars: a fresh buffer is black already, and nothing else writes them.
    for (int row = 0; row < height; ++row) {
        uint8_t* out = dst + (size_t)(top + row) * b->stride + (size_t)left * bytes;
        const uint8_t* in = src + (ptrdiff_t)row * pitchBytes;
        if (bitsPerPixel == 32) memcpy(out, in, (size_t)width * 4);
        else if (keep565) memcpy(out, in, (size_t)width * 2);
        else display::Widen565Row(reinterpret_cast<const uint16_t*>(in), reinterpret_cast<uint32_t*>(out), width);
    }
    s->direct = true;
    s->dirty = false;
    g->paced = s;
    Commit(s, b, w);
    return true;
}

void CommitDirty() {
    for (auto& [id, s] : g->surfaces) {
        if (!s->dirty || !s->configured || s->coverFor || !s->surface || s->eglWindow) continue;
        display::TreeWindow* top = Find(id);
        if (!top || top->width <= 0 || top->height <= 0) continue;
        Buffer* b = TakeBuffer(s.get(), top->width, top->height, WL_SHM_FORMAT_XRGB8888, 20);
        if (!b) continue;  // still dirty: the next look tries again
        uint32_t* px = static_cast<uint32_t*>(b->data);
        const int stride = b->stride / 4;
        for (int y = 0; y < top->height; ++y) std::fill(px + (size_t)y * stride, px + (size_t)y * stride + top->width, 0u);
        g->tree.Draw(top, -top->x, -top->y, display::TreeRect{0, 0, top->width, top->height}, px, stride);
        s->dirty = false;
        Commit(s.get(), b, top);
    }
}

void CommitBlack(Surface* s) {
    Output* o = s->coverOutput;
    if (!o || !s->surface) return;
    // Scaled: the middle pixel of a 3x3 black buffer, so that a compositor
    // sampling past the edge (sway's pixman does by one column) finds black
    // there too and not what lies under the surface.
    const bool scaled = s->viewport != nullptr;
    const int width = scaled ? 3 : o->width, height = scaled ? 3 : o->height;
    Buffer* b = TakeBuffer(s, width, height, WL_SHM_FORMAT_XRGB8888, 0);
    if (!b) return;
    wl_surface_attach(s->surface, b->buffer, 0, 0);
    wl_surface_damage_buffer(s->surface, 0, 0, width, height);
    if (scaled) wp_viewport_set_source(s->viewport, wl_fixed_from_int(1), wl_fixed_from_int(1), wl_fixed_from_int(1),
                                       wl_fixed_from_int(1));
    if (scaled)
        wp_viewport_set_destination(s->viewport, s->logicalW > 0 ? s->logicalW : std::max(1, o->width / o->scale),
                                    s->logicalH > 0 ? s->logicalH : std::max(1, o->height / o->scale));
    else
        wl_surface_set_buffer_scale(s->surface, o->scale);
    wl_surface_commit(s->surface);
    b->busy = true;
    s->shown = (int)(b - s->buffers);
    FlushOut();
}

void FreeBuffers(Surface* s) {
    for (Buffer& b : s->buffers) FreeBuffer(b);
    s->shown = -1;
}

// Until the compositor wants the next frame of the surface that sets the
// pace, or input arrives; bounded, so a hidden surface still runs the
// program's loop now and then.
void WaitForRefresh() {
    State& st = *g;
    CommitDirty();
    if (!st.paced || !st.paced->frame) {
        if (!st.paced) {
            timespec ts{0, 1000000000L / RefreshHz()};
            nanosleep(&ts, nullptr);
        }
        return;
    }
    const int64_t until = NowMs() + 500;
    while (st.paced && st.paced->frame && st.pending.empty()) {
        const int64_t left = until - NowMs();
        if (left <= 0) break;
        Pump((int)left);
    }
}

}  // namespace wl
