// The x11 backend's presentation: shared-memory images used in turn and
// the rows written into them.
#include "display/x11/x11_internal.h"

namespace x11 {

namespace {

Bool IsCompletionOf(::Display*, XEvent* ev, XPointer arg) {
    const State::Image* im = reinterpret_cast<const State::Image*>(arg);
    return ev->type == g->shmCompletion && reinterpret_cast<XShmCompletionEvent*>(ev)->shmseg == im->shm.shmseg;
}

Bool IsAnyCompletion(::Display*, XEvent* ev, XPointer) { return ev->type == g->shmCompletion; }

// Blocks until no put is reading the image: its completion is normally
// queued already; if not, one round trip finishes the put (or its error).
void WaitIdle(State::Image& im) {
    if (!im.busy) return;
    XEvent ev;
    if (!XCheckIfEvent(g->dpy, &ev, IsCompletionOf, reinterpret_cast<XPointer>(&im))) {
        XSync(g->dpy, False);
        XCheckIfEvent(g->dpy, &ev, IsCompletionOf, reinterpret_cast<XPointer>(&im));
    }
    im.busy = false;
}


XImage* NewShmImage(State::Image* im, int w, int h) {
    State& s = *g;
    XImage* img = XShmCreateImage(s.dpy, s.visual, (unsigned)s.depth, ZPixmap, nullptr, &im->shm, (unsigned)w, (unsigned)h);
    if (!img) return nullptr;
    im->shm.shmid = shmget(IPC_PRIVATE, (size_t)img->bytes_per_line * h, IPC_CREAT | 0600);
    if (im->shm.shmid >= 0) {
        im->shm.shmaddr = img->data = (char*)shmat(im->shm.shmid, nullptr, 0);
        im->shm.readOnly = False;
        if (img->data != (char*)-1) {
            BeginTrap();
            XShmAttach(s.dpy, &im->shm);
            bool attached = EndTrap();
            shmctl(im->shm.shmid, IPC_RMID, nullptr);  // freed once both sides detach
            if (attached) return img;
            shmdt(img->data);
        } else {
            shmctl(im->shm.shmid, IPC_RMID, nullptr);
        }
    }
    img->data = nullptr;
    XDestroyImage(img);
    return nullptr;
}

bool EnsureImage(int width, int height) {
    State& s = *g;
    if (s.imageCount && s.imageW >= width && s.imageH >= height) return true;
    int w = std::max(width, s.imageW), h = std::max(height, s.imageH);
    FreeImage();
    if (s.shmAvailable) {
        XImage* first = NewShmImage(&s.images[0], w, h);
        XImage* second = first ? NewShmImage(&s.images[1], w, h) : nullptr;
        if (second) {
            s.images[0].image = first;
            s.images[1].image = second;
            s.imageCount = 2;
            s.imageIsShm = true;
        } else if (first) {
            XShmDetach(s.dpy, &s.images[0].shm);
            XSync(s.dpy, False);
            XDestroyImage(first);
            shmdt(s.images[0].shm.shmaddr);
        }
        if (!second) {
            for (State::Image& im : s.images) im = State::Image{};
            s.shmAvailable = false;  // a remote server, or no segment to spare
        }
    }
    if (!s.imageCount) {
        XImage* img = XCreateImage(s.dpy, s.visual, (unsigned)s.depth, ZPixmap, 0, nullptr, (unsigned)w, (unsigned)h, 32, 0);
        if (!img) return false;
        img->data = (char*)malloc((size_t)img->bytes_per_line * h);
        if (!img->data) {
            XDestroyImage(img);
            return false;
        }
        s.images[0].image = img;
        s.imageCount = 1;
        s.imageIsShm = false;
    }
    XImage* img = s.images[0].image;
    s.direct = img->bits_per_pixel == 32 && s.rShift == 16 && s.gShift == 8 && s.bShift == 0 && img->byte_order == LSBFirst;
    s.imageW = w;
    s.imageH = h;
    return true;
}

// Clips to the window, writes each row through put(image, image row,
// frame row, frame column, count, stream) into the next free image and
// puts it. A frame larger than the cache is written streaming: the server
// reads it from memory either way.
template <typename Put>
void PresentFrame(WindowId id, int x, int y, int width, int height, Put put) {
    State& s = *g;
    Win* w = Find((Window)id);
    if (!w) return;
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + width, w->width), y1 = std::min(y + height, w->height);
    if (x0 >= x1 || y0 >= y1) return;
    int cw = x1 - x0, ch = y1 - y0;
    if (!EnsureImage(cw, ch)) return;
    State::Image& im = s.images[s.nextImage];
    s.nextImage = (s.nextImage + 1) % s.imageCount;
    WaitIdle(im);
    XImage* img = im.image;
    const bool stream = s.direct && (size_t)cw * ch * 4 >= display::kStreamBytes;
    for (int row = 0; row < ch; ++row) put(img, row, row + y0 - y, x0 - x, cw, stream);
    if (stream) display::EndStreaming();
    if (s.imageIsShm) {
        XShmPutImage(s.dpy, (Window)id, s.gc, img, 0, 0, x0, y0, (unsigned)cw, (unsigned)ch, True);
        im.busy = true;
    } else {
        XPutImage(s.dpy, (Window)id, s.gc, img, 0, 0, x0, y0, (unsigned)cw, (unsigned)ch);
    }
    XFlush(s.dpy);
}

inline uint32_t* ImageRow(XImage* img, int row) {
    return reinterpret_cast<uint32_t*>(img->data + (size_t)row * img->bytes_per_line);
}

// Rows for a visual that is not XRGB8888 are made here first, then packed.
std::vector<uint32_t>& PackRow(int n) {
    static std::vector<uint32_t> row;
    if (row.size() < (size_t)n) row.resize((size_t)n);  // grows to the widest window once
    return row;
}

void PutPixels(XImage* img, int row, const uint32_t* xrgb, int n) {
    for (int i = 0; i < n; ++i) XPutPixel(img, i, row, Pixel(xrgb[i]));
}

}  // namespace

void NoteCompletion(const XEvent& ev) {
    for (State::Image& im : g->images)
        if (im.image && reinterpret_cast<const XShmCompletionEvent&>(ev).shmseg == im.shm.shmseg) im.busy = false;
}

void FreeImage() {
    State& s = *g;
    if (!s.imageCount) return;
    if (s.imageIsShm) {
        for (int i = 0; i < s.imageCount; ++i) XShmDetach(s.dpy, &s.images[i].shm);
        XSync(s.dpy, False);  // every put is done and the server has let go
        XEvent ev;
        while (XCheckIfEvent(s.dpy, &ev, IsAnyCompletion, nullptr)) {
        }
        for (int i = 0; i < s.imageCount; ++i) {
            XDestroyImage(s.images[i].image);
            shmdt(s.images[i].shm.shmaddr);
        }
    } else {
        XDestroyImage(s.images[0].image);
    }
    for (State::Image& im : s.images) im = State::Image{};
    s.imageCount = 0;
    s.nextImage = 0;
    s.imageW = s.imageH = 0;
}


void Present(WindowId id, int x, int y, int width, int height, const uint32_t* pixels, int pitchBytes) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(pixels);
    PresentFrame(id, x, y, width, height, [&](XImage* img, int row, int frow, int fx0, int n, bool stream) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(base + (ptrdiff_t)frow * pitchBytes) + fx0;
        if (g->direct) display::CopyRow(src, ImageRow(img, row), n, stream);
        else PutPixels(img, row, src, n);
    });
}

void Present565(WindowId id, int x, int y, int width, int height, const uint16_t* pixels, int pitchBytes) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(pixels);
    PresentFrame(id, x, y, width, height, [&](XImage* img, int row, int frow, int fx0, int n, bool stream) {
        const uint16_t* src = reinterpret_cast<const uint16_t*>(base + (ptrdiff_t)frow * pitchBytes) + fx0;
        if (g->direct) display::Widen565Row(src, ImageRow(img, row), n, stream);
        else
            for (int i = 0; i < n; ++i) XPutPixel(img, i, row, Pixel(display::Widen565(src[i])));
    });
}

void PresentRows(WindowId id, int x, int y, int width, int height, const display::RowSource& rows) {
    PresentFrame(id, x, y, width, height, [&](XImage* img, int row, int frow, int fx0, int n, bool stream) {
        if (g->direct) {
            rows.write(rows.ctx, frow, fx0, n, ImageRow(img, row), stream);
        } else {
            uint32_t* packed = PackRow(n).data();
            rows.write(rows.ctx, frow, fx0, n, packed, false);
            PutPixels(img, row, packed, n);
        }
    });
}

void FillRect(WindowId id, int x, int y, int width, int height, uint32_t xrgb) {
    if (!Find((Window)id)) return;
    XSetForeground(g->dpy, g->gc, Pixel(xrgb));
    XFillRectangle(g->dpy, (Window)id, g->gc, x, y, (unsigned)width, (unsigned)height);
    XFlush(g->dpy);
}


}  // namespace x11
