// Presentation: a surface's pixels reach the display as XRGB8888 through
// display::PresentToWindow.
//
// A source of exactly the destination size is handed over as it is (16-bit
// pixels are widened by the display as it writes them). A stretch (a
// windowed Blt to another size, an emulated mode smaller than the screen)
// is made row by row straight into the display's buffer (pixels.h,
// Stretch), with tables that grow once and are then reused, so a frame
// allocates nothing and the screen's pixels are written once. For a
// full-screen front buffer the picture is scaled to the screen keeping its
// aspect, between black bars. A front buffer of the screen's own size is
// not copied at all: the display scans it out in place (dx_internal.h says
// when the block is taken back). A display that scales by itself (a Wayland
// compositor) is handed a smaller front buffer as it is.
#include "directx/dx_internal.h"
#include "directx/ddraw/pixels.h"
#include "display/display.h"

namespace directx {

namespace {

uint64_t WindowId(HWND w) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(w)); }

}  // namespace

void DirectDraw::Present(HWND target, int x, int y, int w, int h, const Surface& src, const RECT& sr) {
    if (w <= 0 || h <= 0 || !src.bits) return;
    scanOut = nullptr;  // any present ends the display's borrow
    const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    if (src.kind == PixelKind::XRGB8888 && sw == w && sh == h) {
        const uint8_t* p = src.bits + static_cast<size_t>(sr.top) * src.pitch + static_cast<size_t>(sr.left) * 4;
        display::PresentToWindow(WindowId(target), x, y, w, h, reinterpret_cast<const uint32_t*>(p), src.pitch);
        return;
    }
    // 16-bit pixels of the same size are widened by the display as it writes
    // them, saving a pass over the frame.
    if (src.kind == PixelKind::RGB565 && sw == w && sh == h) {
        const uint8_t* p = src.bits + static_cast<size_t>(sr.top) * src.pitch + static_cast<size_t>(sr.left) * 2;
        display::PresentToWindow565(WindowId(target), x, y, w, h, reinterpret_cast<const uint16_t*>(p), src.pitch);
        return;
    }
    PresentStretched(target, x, y, w, h, src, sr, RECT{0, 0, w, h});
}

void DirectDraw::PresentStretched(HWND target, int x, int y, int w, int h, const Surface& src, const RECT& sr,
                                  const RECT& picture) {
    Stretch s;
    LayOutStretch(&s, &stretch, src.bits, src.pitch, src.kind, sr, w, picture);
    display::PresentRowsToWindow(WindowId(target), x, y, w, h, display::RowSource{WriteStretchedRow, &s});
}

void DirectDraw::PresentFullScreen(const Surface& front) {
    if (!front.bits) return;
    display::DesktopMode screen = display::GetDesktopMode();
    const int W = screen.width, H = screen.height;
    if (W <= 0 || H <= 0) return;
    const bool fits = front.width == W && front.height == H;
    if (fits && (front.kind == PixelKind::XRGB8888 || front.kind == PixelKind::RGB565)) {
        const int bpp = front.kind == PixelKind::XRGB8888 ? 32 : 16;
        const bool lent = display::ScanOutToWindow(WindowId(window), W, H, front.bits, front.pitch, bpp);
        scanOut = lent ? front.bits : nullptr;
        return;
    }
    scanOut = nullptr;
    if (front.kind == PixelKind::XRGB8888 || front.kind == PixelKind::RGB565) {
        const int bpp = front.kind == PixelKind::XRGB8888 ? 32 : 16;
        if (display::PresentFitToWindow(WindowId(window), front.width, front.height, front.bits, front.pitch, bpp)) return;
    }
    RECT sr{0, 0, front.width, front.height};
    const RECT picture = FitPicture(W, H, front.width, front.height);
    PresentStretched(window, 0, 0, W, H, front, sr, picture);
}

}  // namespace directx
