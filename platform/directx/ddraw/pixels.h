// Pixel formats in memory: fills, format conversion and nearest-neighbour
// stretching between RGB565 and XRGB8888 (and same-format copies of depth
// buffers). One row loop per format pair, chosen once per call.
#pragma once

#include <cstdint>

#include "directx/dx_internal.h"

namespace directx {

// Fills a rectangle (inside the surface) with a raw pixel value.
void FillRect(uint8_t* bits, int pitch, PixelKind kind, const RECT& r, DWORD value);

// Streaming forms for rows no one reads soon (a tile written out of its
// cache-resident buffer): they bypass the cache, so the old pixels are
// never fetched. After the last of a frame call display::EndStreaming.
void StreamFill(uint8_t* bits, int pitch, PixelKind kind, const RECT& r, DWORD value);
void StreamRows(const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int rowBytes, int rows);

// Copies src rectangle to dst rectangle (both inside their surfaces),
// stretching by nearest sample. False when the formats cannot be converted.
bool CopyScaled(const uint8_t* src, int srcPitch, PixelKind srcKind, const RECT& sr, uint8_t* dst, int dstPitch,
                PixelKind dstKind, const RECT& dr);

// The largest picture of an sw x sh source's aspect that fits a w x h
// frame, centred in it; at least 1 x 1.
RECT FitPicture(int w, int h, int sw, int sh);

// A present that scales: a source rectangle stretched by nearest sample
// onto the picture rectangle of a frame, black around it, made row by row
// as the display writes the frame (display::RowSource). Each source row is
// converted and stretched once into a whole frame row, bars included, kept
// in the cache, and that is copied to every frame row that samples it: one
// unbroken run of stores per row.
struct Stretch {
    const uint8_t* src = nullptr;  // the source rectangle's first pixel
    int srcPitch = 0;
    PixelKind kind = PixelKind::XRGB8888;  // of the source: RGB565 or XRGB8888
    int srcWidth = 0, srcHeight = 0;
    int frameWidth = 0;
    RECT picture{};                    // in frame coordinates
    const int32_t* columns = nullptr;  // source column of each picture column
    uint32_t* wide = nullptr;          // one source row as XRGB8888
    uint32_t* line = nullptr;          // one frame row: black, the picture, black
    const uint32_t* shown = nullptr;   // the frame row of source row `rowOf`
    int rowOf = -1;
};

// Sets s up for a frame frameWidth wide from src (kind, pitch, the
// rectangle sr) onto `picture`, using t's tables (grown only when the sizes
// grow).
void LayOutStretch(Stretch* s, StretchTables* t, const uint8_t* src, int srcPitch, PixelKind kind, const RECT& sr,
                   int frameWidth, const RECT& picture);

// The display::RowSource function of a Stretch (ctx).
void WriteStretchedRow(void* ctx, int row, int x0, int n, uint32_t* dst, bool stream);

// 0xAARRGGBB colour to a raw pixel of the format (RGB565 keeps the top bits).
uint32_t PackColour(PixelKind kind, uint32_t argb);

inline uint32_t Expand565(uint32_t p) {
    uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

}  // namespace directx
