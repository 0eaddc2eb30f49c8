// Row conversions for presentation; eight pixels a step where SSE2 is there.
#include "display/pixel_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace display {

void Widen565Row(const uint16_t* src, uint32_t* dst, int n) {
    int x = 0;
#if defined(__SSE2__)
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
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_unpacklo_epi16(gb, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x + 4), _mm_unpackhi_epi16(gb, r));
    }
#endif
    for (; x < n; ++x) dst[x] = Widen565(src[x]);
}

}  // namespace display
