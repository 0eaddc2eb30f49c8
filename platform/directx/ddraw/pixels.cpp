// Fills, conversions and stretches between the stand-in's pixel formats.
//
// Stretching samples the source pixel whose centre is nearest: source
// column for destination column x is left + (2x + 1) * sw / (2 * dw), and
// rows the same way. The quotient is stepped along with its remainder, so
// it is exact for any size without a division per pixel; presents work the
// columns out once per layout into a table instead.
#include "directx/ddraw/pixels.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PLONKADE_PIXELS_AVX2 1
#endif

#include "display/pixel_rows.h"

namespace directx {

namespace {

#if defined(__SSE2__)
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
    LONG x = 0;
#if defined(__SSE2__)
    if constexpr (Stream)
        for (; x < n && (reinterpret_cast<uintptr_t>(row + x) & 15); ++x) row[x] = v;
    const __m128i pattern = sizeof(T) == 2 ? _mm_set1_epi16(static_cast<short>(v)) : _mm_set1_epi32(static_cast<int>(v));
    constexpr LONG kVector = 16 / sizeof(T);
    for (; x + 4 * kVector <= n; x += 4 * kVector) {
        __m128i* p = reinterpret_cast<__m128i*>(row + x);
        Store<Stream>(p, pattern);
        Store<Stream>(p + 1, pattern);
        Store<Stream>(p + 2, pattern);
        Store<Stream>(p + 3, pattern);
    }
    for (; x + kVector <= n; x += kVector) Store<Stream>(reinterpret_cast<__m128i*>(row + x), pattern);
#endif
    for (; x < n; ++x) row[x] = v;
}

template <bool Stream, typename T>
void FillRows(uint8_t* bits, int pitch, const RECT& r, T v) {
    for (LONG y = r.top; y < r.bottom; ++y)
        FillRow<Stream>(reinterpret_cast<T*>(bits + static_cast<size_t>(y) * pitch) + r.left, r.right - r.left, v);
}

inline uint16_t To565(uint32_t c) {
    return static_cast<uint16_t>(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));
}

// floor((2i + 1) * from / (2 * to)) for i = 0, 1, 2, ... in turn. Sizes
// are at most 32767, so quotient and remainder stay far inside an int.
class NearestStep {
public:
    NearestStep(int from, int to)
        : q_(from / (2 * to)), r_(from % (2 * to)), whole_(from / to), part_(2 * (from % to)), den_(2 * to) {}
    int Next() {
        const int v = q_;
        q_ += whole_;
        r_ += part_;
        if (r_ >= den_) {
            r_ -= den_;
            ++q_;
        }
        return v;
    }

private:
    int q_, r_, whole_, part_, den_;
};

template <typename S, typename D, typename F>
void CopyRows(const uint8_t* src, int srcPitch, const RECT& sr, uint8_t* dst, int dstPitch, const RECT& dr, F conv) {
    const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    const int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    NearestStep rows(sh, dh);
    for (int y = 0; y < dh; ++y) {
        const int sy = sr.top + rows.Next();
        const S* srow = reinterpret_cast<const S*>(src + static_cast<size_t>(sy) * srcPitch) + sr.left;
        D* drow = reinterpret_cast<D*>(dst + static_cast<size_t>(dr.top + y) * dstPitch) + dr.left;
        if (sw == dw) {
            for (int x = 0; x < dw; ++x) drow[x] = conv(srow[x]);
        } else {
            NearestStep cols(sw, dw);
            for (int x = 0; x < dw; ++x) drow[x] = conv(srow[cols.Next()]);
        }
    }
}

// out[x] = in[columns[x]] for x in [from, n).
void GatherScalar(const uint32_t* in, const int32_t* columns, uint32_t* out, int from, int n) {
    int x = from;
    for (; x + 4 <= n; x += 4) {
        const uint32_t a = in[columns[x]], b = in[columns[x + 1]], c = in[columns[x + 2]], d = in[columns[x + 3]];
        out[x] = a;
        out[x + 1] = b;
        out[x + 2] = c;
        out[x + 3] = d;
    }
    for (; x < n; ++x) out[x] = in[columns[x]];
}

#if defined(PLONKADE_PIXELS_AVX2)
// Eight outputs whose sources lie within eight pixels of the first one's
// (always so when stretching wider) are one load and one permute; other
// blocks, and the end of the row where a load would pass it, go singly.
__attribute__((target("avx2"))) void GatherAvx2(const uint32_t* in, int inWidth, const int32_t* columns,
                                                 uint32_t* out, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const int first = columns[x];
        if (first + 8 > inWidth || columns[x + 7] - first >= 8) {
            GatherScalar(in, columns, out, x, x + 8);
            continue;
        }
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + x));
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + first));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_permutevar8x32_epi32(v, _mm256_sub_epi32(at, _mm256_set1_epi32(first))));
    }
    GatherScalar(in, columns, out, x, n);
}
#endif

void Gather(const uint32_t* in, int inWidth, const int32_t* columns, uint32_t* out, int n) {
#if defined(PLONKADE_PIXELS_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return GatherAvx2(in, inWidth, columns, out, n);
#endif
    (void)inWidth;
    GatherScalar(in, columns, out, 0, n);
}

constexpr int kWidePad = 8;

// Makes s.shown the frame row that shows source row sy.
void MakeRow(Stretch& s, int sy) {
    const uint8_t* in = s.src + static_cast<size_t>(sy) * s.srcPitch;
    const int dw = s.picture.right - s.picture.left;
    uint32_t* out = s.line + s.picture.left;
    if (s.kind == PixelKind::XRGB8888) {
        const uint32_t* p = reinterpret_cast<const uint32_t*>(in);
        if (s.srcWidth != dw) Gather(p, s.srcWidth, s.columns, out, dw);
        else if (dw == s.frameWidth) s.shown = p;  // the source row is the frame row
        else std::memcpy(out, p, static_cast<size_t>(dw) * 4);
    } else {
        const uint16_t* p = reinterpret_cast<const uint16_t*>(in);
        if (s.srcWidth == dw) {
            display::Widen565Row(p, out, dw);
        } else {
            // Widened once per source row, not per picture pixel; the
            // padding after it lets the last blocks load whole.
            display::Widen565Row(p, s.wide, s.srcWidth);
            Gather(s.wide, s.srcWidth + kWidePad, s.columns, out, dw);
        }
    }
    s.rowOf = sy;
}

}  // namespace

RECT FitPicture(int w, int h, int sw, int sh) {
    int64_t iw = w, ih = static_cast<int64_t>(w) * sh / sw;
    if (ih > h) {
        ih = h;
        iw = static_cast<int64_t>(h) * sw / sh;
    }
    iw = std::max<int64_t>(iw, 1);
    ih = std::max<int64_t>(ih, 1);
    const int x = static_cast<int>((w - iw) / 2), y = static_cast<int>((h - ih) / 2);
    return RECT{x, y, x + static_cast<int>(iw), y + static_cast<int>(ih)};
}

void LayOutStretch(Stretch* s, StretchTables* t, const uint8_t* src, int srcPitch, PixelKind kind, const RECT& sr,
                   int frameWidth, const RECT& picture) {
    const int sw = sr.right - sr.left, dw = picture.right - picture.left;
    if (t->srcWidth != sw || t->dstWidth != dw) {
        if (t->columns.size() < static_cast<size_t>(dw)) t->columns.resize(static_cast<size_t>(dw));
        NearestStep cols(sw, dw);
        for (int x = 0; x < dw; ++x) t->columns[static_cast<size_t>(x)] = cols.Next();
        t->srcWidth = sw;
        t->dstWidth = dw;
    }
    const size_t need = static_cast<size_t>(sw) + kWidePad + static_cast<size_t>(frameWidth);
    if (t->rows.size() < need) t->rows.resize(need);
    s->src = src + static_cast<size_t>(sr.top) * srcPitch + static_cast<size_t>(sr.left) * BytesPerPixel(kind);
    s->srcPitch = srcPitch;
    s->kind = kind;
    s->srcWidth = sw;
    s->srcHeight = sr.bottom - sr.top;
    s->frameWidth = frameWidth;
    s->picture = picture;
    s->columns = t->columns.data();
    s->wide = t->rows.data();
    s->line = t->rows.data() + sw + kWidePad;
    std::fill(s->line, s->line + frameWidth, 0u);  // the bars; a picture row never writes them
    s->shown = s->line;
    s->rowOf = -1;
}

void WriteStretchedRow(void* ctx, int row, int x0, int n, uint32_t* dst, bool stream) {
    Stretch& s = *static_cast<Stretch*>(ctx);
    const RECT& p = s.picture;
    if (row < p.top || row >= p.bottom) {
        if (stream) FillRow<true, uint32_t>(dst, n, 0u);
        else FillRow<false, uint32_t>(dst, n, 0u);
        return;
    }
    const int64_t ph = p.bottom - p.top;
    const int sy = static_cast<int>((2 * static_cast<int64_t>(row - p.top) + 1) * s.srcHeight / (2 * ph));
    if (sy != s.rowOf) MakeRow(s, sy);
    display::CopyRow(s.shown + x0, dst, n, stream);
}

uint32_t PackColour(PixelKind kind, uint32_t argb) {
    if (kind == PixelKind::RGB565) return To565(argb);
    return argb & 0x00FFFFFF;
}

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
    if (sk == dk) {
        if (BytesPerPixel(sk) == 2)
            CopyRows<uint16_t, uint16_t>(src, srcPitch, sr, dst, dstPitch, dr, same16);
        else
            CopyRows<uint32_t, uint32_t>(src, srcPitch, sr, dst, dstPitch, dr, same32);
        return true;
    }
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
    return false;
}

}  // namespace directx
