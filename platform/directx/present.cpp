// Presentation: a surface's pixels reach the display as XRGB8888 through
// display::PresentToWindow.
//
// A 32-bit source of exactly the destination size is handed over in place;
// anything else (16-bit pixels, a stretch, an emulated mode smaller than the
// screen) is converted into the DirectDraw object's present buffer, which
// grows once to the largest size needed and is then reused, so a frame
// allocates nothing. For a full-screen front buffer the picture is scaled to
// the screen keeping its aspect; the bars stay black because the buffer is
// cleared whenever its layout changes and the bars are never written.
// A front buffer of the screen's own size is not copied at all: the display
// scans it out in place (dx_internal.h says when the block is taken back).
#include <algorithm>
#include <cstring>

#include "directx/dx_internal.h"
#include "directx/pixels.h"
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
    size_t need = static_cast<size_t>(w) * h;
    if (presentBuffer.size() < need) presentBuffer.resize(need);
    layoutKey[0] = 0;  // the full-screen layout no longer holds
    RECT dr{0, 0, w, h};
    CopyScaled(src.bits, src.pitch, src.kind, sr, reinterpret_cast<uint8_t*>(presentBuffer.data()), w * 4,
               PixelKind::XRGB8888, dr);
    display::PresentToWindow(WindowId(target), x, y, w, h, presentBuffer.data(), w * 4);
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
    // Largest picture of the front's aspect that fits the screen.
    int64_t iw = W, ih = static_cast<int64_t>(W) * front.height / front.width;
    if (ih > H) {
        ih = H;
        iw = static_cast<int64_t>(H) * front.width / front.height;
    }
    iw = std::max<int64_t>(iw, 1);
    ih = std::max<int64_t>(ih, 1);
    size_t need = static_cast<size_t>(W) * H;
    int key[4] = {W, H, front.width, front.height};
    if (presentBuffer.size() < need || !std::equal(key, key + 4, layoutKey)) {
        if (presentBuffer.size() < need) presentBuffer.resize(need);
        std::fill(presentBuffer.begin(), presentBuffer.begin() + need, 0u);
        std::copy(key, key + 4, layoutKey);
    }
    int ox = static_cast<int>((W - iw) / 2), oy = static_cast<int>((H - ih) / 2);
    RECT sr{0, 0, front.width, front.height};
    RECT dr{ox, oy, ox + static_cast<int>(iw), oy + static_cast<int>(ih)};
    CopyScaled(front.bits, front.pitch, front.kind, sr, reinterpret_cast<uint8_t*>(presentBuffer.data()), W * 4,
               PixelKind::XRGB8888, dr);
    display::PresentToWindow(WindowId(window), 0, 0, W, H, presentBuffer.data(), W * 4);
}

}  // namespace directx
