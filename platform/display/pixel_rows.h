// Row conversions the backends share when they write presented pixels.
// RGB565 widens to XRGB8888 by bit replication (0x1F becomes 0xFF, 0 stays
// 0), the same rule DirectDraw's own blits use, so a 16-bit frame looks the
// same whichever entry point presented it.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace display {

inline uint32_t Widen565(uint32_t p) {
    uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

// n pixels from src to dst; the ranges must not overlap. Streaming rows
// bypass the cache (pay off only for a frame larger than the cache, which
// is read back by nobody soon); after the last streamed row of a frame call
// EndStreaming.
void Widen565Row(const uint16_t* src, uint32_t* dst, int n, bool stream = false);
void CopyRow(const uint32_t* src, uint32_t* dst, int n, bool stream = false);
void EndStreaming();

// The loops behind the two conversions, for tests: every path writes the
// same pixels. A path the build or the processor lacks falls back to the
// next narrower one.
enum class RowPath { Scalar, Sse2, Avx2 };
RowPath BestRowPath();
void Widen565RowOn(RowPath path, const uint16_t* src, uint32_t* dst, int n, bool stream);
void CopyRowOn(RowPath path, const uint32_t* src, uint32_t* dst, int n, bool stream);

// Frames of at least this many bytes written are streamed: half the
// last-level cache, so a frame that fits stays there (cached stores are
// then about twice as fast) and one that does not skips it.
extern const size_t kStreamBytes;

}  // namespace display
