// Fills, conversions and stretches between the stand-in's pixel formats.
//
// Stretching samples the source pixel whose centre is nearest: source
// column for destination column x is left + (2x + 1) * sw / (2 * dw), in
// 64-bit integers so any size is exact. Columns are computed per row into a
// small stack table only when the widths differ; same-size rows go straight.
#include "directx/pixels.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "display/pixel_rows.h"

namespace directx {

namespace {

#if defined(__SSE2__)
// With Stream set, p must lie on a 16-byte boundary, because _mm_stream_si128 faults on any other
// address; the other form takes any address.
template <bool Stream>
inline void Store(__m128i* p, __m128i v) {
    if constexpr (Stream)
        _mm_stream_si128(p, v);
    else
        _mm_storeu_si128(p, v);
}
#endif

// One row of n pixels of v. Streaming stores need 16-byte alignment, so
// those start with single stores up to it.
template <bool Stream, typename T>
void FillRow(T* row, LONG n, T v) {
    // x carries on through all the loops below, so each one starts where the last stopped and a
    // short row may skip any of them.
    LONG x = 0;
#if defined(__SSE2__)
    // A 16-bit row whose address ends in 6 gets five single stores (10 bytes) to reach the
    // boundary. This relies on row being aligned to its own pixel size, as whole-pixel steps would
    // otherwise never land on it.
    if constexpr (Stream)
        for (; x < n && (reinterpret_cast<uintptr_t>(row + x) & 15); ++x) row[x] = v;
    const __m128i pattern = sizeof(T) == 2 ? _mm_set1_epi16(static_cast<short>(v)) : _mm_set1_epi32(static_cast<int>(v));
    constexpr LONG kVector = 16 / sizeof(T);
    // Each pass writes 64 bytes. With n = 45 16-bit pixels and no alignment lead-in, one pass
    // covers 32, the next loop 8 and the last loop 5.
    for (; x + 4 * kVector <= n; x += 4 * kVector) {
        __m128i* p = reinterpret_cast<__m128i*>(row + x);
        Store<Stream>(p, pattern);
        Store<Stream>(p + 1, pattern);
        Store<Stream>(p + 2, pattern);
        Store<Stream>(p + 3, pattern);
    }
    for (; x + kVector <= n; x += kVector) Store<Stream>(reinterpret_cast<__m128i*>(row + x), pattern);
#endif
    // Finishes the tail, or fills the whole row in a build without SSE2.
    for (; x < n; ++x) row[x] = v;
}

// An empty or inverted rectangle writes nothing, since neither the row loop nor FillRow runs for a
// count of zero or less.
template <bool Stream, typename T>
void FillRows(uint8_t* bits, int pitch, const RECT& r, T v) {
    for (LONG y = r.top; y < r.bottom; ++y)
        FillRow<Stream>(reinterpret_cast<T*>(bits + static_cast<size_t>(y) * pitch) + r.left, r.right - r.left, v);
}

// Drops alpha and truncates each channel without rounding: 0x00FF8040 gives red 31, green 32, blue
// 8, packed as 0xFC08.
inline uint16_t To565(uint32_t c) {
    return static_cast<uint16_t>(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));
}

template <typename S, typename D, typename F>
void CopyRows(const uint8_t* src, int srcPitch, const RECT& sr, uint8_t* dst, int dstPitch, const RECT& dr, F conv) {
    const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    const int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    for (int y = 0; y < dh; ++y) {
        // Halving 4 rows to 2 picks rows 1 and 3. As 2y + 1 is less than 2dh, the offset stays
        // below sh, and an empty destination never reaches the division.
        int sy = sr.top + static_cast<int>((2 * static_cast<int64_t>(y) + 1) * sh / (2 * static_cast<int64_t>(dh)));
        const S* srow = reinterpret_cast<const S*>(src + static_cast<size_t>(sy) * srcPitch) + sr.left;
        D* drow = reinterpret_cast<D*>(dst + static_cast<size_t>(dr.top + y) * dstPitch) + dr.left;
        if (sw == dw) {
            for (int x = 0; x < dw; ++x) drow[x] = conv(srow[x]);
        } else {
            for (int x = 0; x < dw; ++x) {
                // Worked out afresh for every pixel of every row, so a stretched row costs a
                // 64-bit division per pixel that the equal-width branch avoids.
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

// Chosen by pixel size rather than by format, so depth and colour surfaces share the loops.
// Two-byte formats keep only the low 16 bits of value, and other sizes write nothing.
void FillRect(uint8_t* bits, int pitch, PixelKind kind, const RECT& r, DWORD value) {
    switch (BytesPerPixel(kind)) {
        case 2: FillRows<false, uint16_t>(bits, pitch, r, static_cast<uint16_t>(value)); break;
        case 4: FillRows<false, uint32_t>(bits, pitch, r, static_cast<uint32_t>(value)); break;
        default: break;
    }
}

void StreamFill(uint8_t* bits, int pitch, PixelKind kind, const RECT& r, DWORD value) {
    switch (BytesPerPixel(kind)) {
        case 2: FillRows<true, uint16_t>(bits, pitch, r, static_cast<uint16_t>(value)); break;
        case 4: FillRows<true, uint32_t>(bits, pitch, r, static_cast<uint32_t>(value)); break;
        default: break;
    }
}

void StreamRows(const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int rowBytes, int rows) {
    // A row of 641 16-bit pixels is 1282 bytes: 320 words and a 2-byte tail, which the memcpy
    // below copies.
    const int words = rowBytes / 4, tail = rowBytes % 4;
    for (int y = 0; y < rows; ++y, src += srcPitch, dst += dstPitch) {
        display::CopyRow(reinterpret_cast<const uint32_t*>(src), reinterpret_cast<uint32_t*>(dst), words, true);
        if (tail) std::memcpy(dst + rowBytes - tail, src + rowBytes - tail, static_cast<size_t>(tail));
    }
}

bool CopyScaled(const uint8_t* src, int srcPitch, PixelKind sk, const RECT& sr, uint8_t* dst, int dstPitch,
                PixelKind dk, const RECT& dr) {
    auto same16 = [](uint16_t p) { return p; };
    auto same32 = [](uint32_t p) { return p; };
    // Equal formats are copied as raw values, so bits outside the colour channels survive, even
    // when stretched.
    if (sk == dk) {
        if (BytesPerPixel(sk) == 2)
            CopyRows<uint16_t, uint16_t>(src, srcPitch, sr, dst, dstPitch, dr, same16);
        else
            CopyRows<uint32_t, uint32_t>(src, srcPitch, sr, dst, dstPitch, dr, same32);
        return true;
    }
    // Must stay ahead of the general 565 case below, which accepts the same formats and would
    // otherwise take the unstretched copies too.
    if (sk == PixelKind::RGB565 && dk == PixelKind::XRGB8888 && sr.right - sr.left == dr.right - dr.left &&
        sr.bottom - sr.top == dr.bottom - dr.top) {
        for (LONG y = 0; y < dr.bottom - dr.top; ++y)
            display::Widen565Row(reinterpret_cast<const uint16_t*>(src + static_cast<size_t>(sr.top + y) * srcPitch) + sr.left,
                         reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(dr.top + y) * dstPitch) + dr.left,
                         dr.right - dr.left);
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
    // Any other pair, such as depth to colour, gets here before a single destination pixel is
    // written.
    return false;
}

}  // namespace directx
