// Row conversions for presentation; eight pixels a step where SSE2 is there.
#include "display/pixel_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace display {

void Widen565Row(const uint16_t* src, uint32_t* dst, int n) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i m5 = _mm_set1_epi16(0x1F), m6 = _mm_set1_epi16(0x3F), zero = _mm_setzero_si128();
    for (; x + 8 <= n; x += 8) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        __m128i r = _mm_srli_epi16(p, 11);
        __m128i g = _mm_and_si128(_mm_srli_epi16(p, 5), m6);
        __m128i b = _mm_and_si128(p, m5);
        r = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
        g = _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4));
        b = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
        __m128i gb = _mm_or_si128(_mm_slli_epi16(g, 8), b);
        __m128i lo = _mm_or_si128(_mm_unpacklo_epi16(gb, zero), _mm_slli_epi32(_mm_unpacklo_epi16(r, zero), 16));
        __m128i hi = _mm_or_si128(_mm_unpackhi_epi16(gb, zero), _mm_slli_epi32(_mm_unpackhi_epi16(r, zero), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x + 4), hi);
    }
#endif
    for (; x < n; ++x) dst[x] = Widen565(src[x]);
}

}  // namespace display
