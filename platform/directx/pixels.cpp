// Fills, conversions and stretches between the stand-in's pixel formats.
//
// Stretching samples the source pixel whose centre is nearest: source
// column for destination column x is left + (2x + 1) * sw / (2 * dw), in
// 64-bit integers so any size is exact. Columns are computed per row into a
// small stack table only when the widths differ; same-size rows go straight.
#include "directx/pixels.h"

#include <cstring>

namespace directx {

namespace {

template <typename T>
void FillRows(uint8_t* bits, int pitch, const RECT& r, T v) {
    for (LONG y = r.top; y < r.bottom; ++y) {
        T* row = reinterpret_cast<T*>(bits + static_cast<size_t>(y) * pitch) + r.left;
        for (LONG x = 0; x < r.right - r.left; ++x) row[x] = v;
    }
}

inline uint16_t To565(uint32_t c) {
    return static_cast<uint16_t>(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));
}

template <typename S, typename D, typename F>
void CopyRows(const uint8_t* src, int srcPitch, const RECT& sr, uint8_t* dst, int dstPitch, const RECT& dr, F conv) {
    const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    const int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    for (int y = 0; y < dh; ++y) {
        int sy = sr.top + static_cast<int>((2 * static_cast<int64_t>(y) + 1) * sh / (2 * static_cast<int64_t>(dh)));
        const S* srow = reinterpret_cast<const S*>(src + static_cast<size_t>(sy) * srcPitch) + sr.left;
        D* drow = reinterpret_cast<D*>(dst + static_cast<size_t>(dr.top + y) * dstPitch) + dr.left;
        if (sw == dw) {
            for (int x = 0; x < dw; ++x) drow[x] = conv(srow[x]);
        } else {
            for (int x = 0; x < dw; ++x) {
                int sx = static_cast<int>((2 * static_cast<int64_t>(x) + 1) * sw / (2 * static_cast<int64_t>(dw)));
                drow[x] = conv(srow[sx]);
            }
        }
    }
}

}  // namespace

uint32_t PackColour(PixelKind kind, uint32_t argb) {
    if (kind == PixelKind::RGB565) return To565(argb);
    return argb & 0x00FFFFFF;
}

void FillRect(uint8_t* bits, int pitch, PixelKind kind, const RECT& r, DWORD value) {
    switch (BytesPerPixel(kind)) {
        case 2: FillRows<uint16_t>(bits, pitch, r, static_cast<uint16_t>(value)); break;
        case 4: FillRows<uint32_t>(bits, pitch, r, static_cast<uint32_t>(value)); break;
        default: break;
    }
}

bool CopyScaled(const uint8_t* src, int srcPitch, PixelKind sk, const RECT& sr, uint8_t* dst, int dstPitch,
                PixelKind dk, const RECT& dr) {
    auto same16 = [](uint16_t p) { return p; };
    auto same32 = [](uint32_t p) { return p; };
    if (sk == dk) {
        if (BytesPerPixel(sk) == 2)
            CopyRows<uint16_t, uint16_t>(src, srcPitch, sr, dst, dstPitch, dr, same16);
        else
            CopyRows<uint32_t, uint32_t>(src, srcPitch, sr, dst, dstPitch, dr, same32);
        return true;
    }
    if (sk == PixelKind::RGB565 && dk == PixelKind::XRGB8888) {
        CopyRows<uint16_t, uint32_t>(src, srcPitch, sr, dst, dstPitch, dr, [](uint16_t p) { return Expand565(p); });
        return true;
    }
    if (sk == PixelKind::XRGB8888 && dk == PixelKind::RGB565) {
        CopyRows<uint32_t, uint16_t>(src, srcPitch, sr, dst, dstPitch, dr, [](uint32_t p) { return To565(p); });
        return true;
    }
    return false;
}

}  // namespace directx
