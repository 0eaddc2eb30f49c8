// Row conversions for presentation: a scalar loop, an SSE2 one (8 pixels a
// step) and an AVX2 one (16 a step, chosen at run time where the processor
// has it). All three do the same integer arithmetic, so they write the same
// pixels; streaming rows use non-temporal stores once dst is aligned for
// them, and every store before that point is an ordinary one.
#include "display/pixel_rows.h"

#include <stdio.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PLONKADE_ROWS_AVX2 1
#endif

namespace display {

namespace {

// Pixels to convert one at a time before dst is `align`-byte aligned
// (streaming stores need it).
inline int Lead(const uint32_t* dst, int n, bool stream, unsigned align) {
    if (!stream) return 0;
    int lead = (int)((align - (reinterpret_cast<uintptr_t>(dst) & (align - 1))) & (align - 1)) / 4;
    return lead < n ? lead : n;
}

void Widen565Scalar(const uint16_t* src, uint32_t* dst, int n) {
    for (int x = 0; x < n; ++x) dst[x] = Widen565(src[x]);
}

#if defined(__SSE2__)
inline void Store(uint32_t* dst, __m128i v, bool stream) {
    if (stream) _mm_stream_si128(reinterpret_cast<__m128i*>(dst), v);
    else _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
}

// Replication as one high multiply per channel: with the field at the top
// of its lane, (v << k) * m >> 16 is v * 33 >> 2 for 5 bits (m 264) and
// v * 65 >> 4 for 6 bits (m 8320), exactly (v << 3 | v >> 2) and
// (v << 2 | v >> 4).
void Widen565Sse2(const uint16_t* src, uint32_t* dst, int n, bool stream) {
    int x = Lead(dst, n, stream, 16);
    Widen565Scalar(src, dst, x);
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
    Widen565Scalar(src + x, dst + x, n - x);
}

void CopySse2(const uint32_t* src, uint32_t* dst, int n) {  // streaming
    int x = Lead(dst, n, true, 16);
    memcpy(dst, src, (size_t)x * 4);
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
    memcpy(dst + x, src + x, (size_t)(n - x) * 4);
}
#endif

#if defined(PLONKADE_ROWS_AVX2)
#define AVX2_FN __attribute__((target("avx2")))

AVX2_FN inline void Store256(uint32_t* dst, __m256i v, bool stream) {
    if (stream) _mm256_stream_si256(reinterpret_cast<__m256i*>(dst), v);
    else _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v);
}

// The SSE2 arithmetic on 16 pixels; the unpacks work within 128-bit
// halves, so the halves are put back in order before storing.
AVX2_FN void Widen565Avx2(const uint16_t* src, uint32_t* dst, int n, bool stream) {
    int x = Lead(dst, n, stream, 32);
    Widen565Scalar(src, dst, x);
    const __m256i redMask = _mm256_set1_epi16((short)0xF800), greenMask = _mm256_set1_epi16(0x07E0);
    const __m256i k5 = _mm256_set1_epi16(264), k6 = _mm256_set1_epi16(8320);
    for (; x + 16 <= n; x += 16) {
        __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
        __m256i r = _mm256_mulhi_epu16(_mm256_and_si256(p, redMask), k5);
        __m256i g = _mm256_mulhi_epu16(_mm256_and_si256(p, greenMask), k6);
        __m256i b = _mm256_mulhi_epu16(_mm256_slli_epi16(p, 11), k5);
        __m256i gb = _mm256_or_si256(_mm256_slli_epi16(g, 8), b);
        __m256i lo = _mm256_unpacklo_epi16(gb, r), hi = _mm256_unpackhi_epi16(gb, r);
        Store256(dst + x, _mm256_permute2x128_si256(lo, hi, 0x20), stream);
        Store256(dst + x + 8, _mm256_permute2x128_si256(lo, hi, 0x31), stream);
    }
    Widen565Scalar(src + x, dst + x, n - x);
}

// Stores aligned to 32 bytes whether streaming or not: a row of a frame
// is rarely aligned to more than 16, and half of the unaligned stores
// would then straddle two cache lines.
AVX2_FN void CopyAvx2(const uint32_t* src, uint32_t* dst, int n, bool stream) {
    int x = Lead(dst, n, true, 32);
    memcpy(dst, src, (size_t)x * 4);
    for (; x + 32 <= n; x += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x + 8));
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x + 16));
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x + 24));
        Store256(dst + x, a, stream);
        Store256(dst + x + 8, b, stream);
        Store256(dst + x + 16, c, stream);
        Store256(dst + x + 24, d, stream);
    }
    memcpy(dst + x, src + x, (size_t)(n - x) * 4);
}
#undef AVX2_FN
#endif

// The path to take: the one asked for, or the next narrower one the build
// and the processor have.
RowPath Usable(RowPath want) {
    if (want == RowPath::Avx2) {
#if defined(PLONKADE_ROWS_AVX2)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2) return RowPath::Avx2;
#endif
        want = RowPath::Sse2;
    }
#if defined(__SSE2__)
    return want;
#else
    return RowPath::Scalar;
#endif
}

}  // namespace

RowPath BestRowPath() { return Usable(RowPath::Avx2); }

void Widen565RowOn(RowPath path, const uint16_t* src, uint32_t* dst, int n, bool stream) {
    switch (Usable(path)) {
#if defined(PLONKADE_ROWS_AVX2)
        case RowPath::Avx2: return Widen565Avx2(src, dst, n, stream);
#endif
#if defined(__SSE2__)
        case RowPath::Sse2: return Widen565Sse2(src, dst, n, stream);
#endif
        default: return Widen565Scalar(src, dst, n);
    }
}

void CopyRowOn(RowPath path, const uint32_t* src, uint32_t* dst, int n, bool stream) {
    switch (Usable(path)) {
#if defined(PLONKADE_ROWS_AVX2)
        case RowPath::Avx2: return CopyAvx2(src, dst, n, stream);
#endif
#if defined(__SSE2__)
        case RowPath::Sse2:
            if (stream) return CopySse2(src, dst, n);
            [[fallthrough]];
#endif
        default: memcpy(dst, src, (size_t)n * 4);
    }
}

void Widen565Row(const uint16_t* src, uint32_t* dst, int n, bool stream) {
    static const RowPath best = BestRowPath();
    Widen565RowOn(best, src, dst, n, stream);
}

void CopyRow(const uint32_t* src, uint32_t* dst, int n, bool stream) {
    static const RowPath best = BestRowPath();
    CopyRowOn(best, src, dst, n, stream);
}

namespace {

size_t HalfTheCache() {
    // The kernel's figure for the cache the first processor shares; the C
    // library's may count every cache of the package together.
    size_t kib = 0;
    if (FILE* f = fopen("/sys/devices/system/cpu/cpu0/cache/index3/size", "r")) {
        char unit = 0;
        if (fscanf(f, "%zu%c", &kib, &unit) != 2 || unit != 'K') kib = 0;
        fclose(f);
    }
    // Unknown: what a small desktop's cache holds.
    return kib > 0 ? kib * 1024 / 2 : (size_t)4 << 20;
}

}  // namespace

const size_t kStreamBytes = HalfTheCache();

void EndStreaming() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

}  // namespace display
