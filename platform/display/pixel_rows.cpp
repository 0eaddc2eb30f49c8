// Row conversions for presentation; eight pixels a step where SSE2 is there.
#include "display/pixel_rows.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace display {

#if defined(__SSE2__)
namespace {

inline void Store(uint32_t* dst, __m128i v, bool stream) {
    if (stream) _mm_stream_si128(reinterpret_cast<__m128i*>(dst), v);
    else _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
}

// Pixels to copy one at a time before dst is 16-byte aligned (streaming
// stores need it).
inline int Lead(const uint32_t* dst, int n, bool stream) {
    if (!stream) return 0;
    int lead = (int)((16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15) / 4;
    return lead < n ? lead : n;
}

}  // namespace
#endif

void Widen565Row(const uint16_t* src, uint32_t* dst, int n, bool stream) {
    int x = 0;
#if defined(__SSE2__)
    for (int lead = Lead(dst, n, stream); x < lead; ++x) dst[x] = Widen565(src[x]);
    // Replication as one high multiply per channel: with the field at the
    // top of its lane, (v << k) * m >> 16 is v * 33 >> 2 for 5 bits (m 264)
    // and v * 65 >> 4 for 6 bits (m 8320), exactly (v << 3 | v >> 2) and
    // (v << 2 | v >> 4).
    const __m128i redMask = _mm_set1_epi16((short)0xF800), greenMask = _mm_set1_epi16(0x07E0);
    const __m128i k5 = _mm_set1_epi16(264), k6 = _mm_set1_epi16(8320);
    for (; x + 8 <= n; x += 8) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        __m128i r = _mm_mulhi_epu16(_mm_and_si128(p, redMask), k5);
        __m128i g = _mm_mulhi_epu16(_mm_and_si128(p, greenMask), k6);
        __m128i b = _mm_mulhi_epu16(_mm_slli_epi16(p, 11), k5);
        __m128i gb = _mm_or_si128(_mm_slli_epi16(g, 8), b);
        Store(dst + x, _mm_unpacklo_epi16(gb, r), stream);
        Store(dst + x + 4, _mm_unpackhi_epi16(gb, r), stream);
    }
#endif
    (void)stream;
    for (; x < n; ++x) dst[x] = Widen565(src[x]);
}

void CopyRow(const uint32_t* src, uint32_t* dst, int n, bool stream) {
#if defined(__SSE2__)
    if (stream) {
        int x = 0;
        for (int lead = Lead(dst, n, stream); x < lead; ++x) dst[x] = src[x];
        for (; x + 16 <= n; x += 16) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 4));
            __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 8));
            __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 12));
            Store(dst + x, a, true);
            Store(dst + x + 4, b, true);
            Store(dst + x + 8, c, true);
            Store(dst + x + 12, d, true);
        }
        for (; x < n; ++x) dst[x] = src[x];
        return;
    }
#endif
    (void)stream;
    memcpy(dst, src, (size_t)n * 4);
}

void EndStreaming() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

}  // namespace display
