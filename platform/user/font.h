// Text for the platform's own drawing (dialogs and controls): a font found
// through fontconfig, rendered with FreeType into antialiased coverage
// masks, and drawn into XRGB8888 canvases. The same pixels reach the screen
// on every display backend, because windows present their canvases.
//
// Fonts are opened once per (face, point size, weight) and kept for the
// process: they are immutable after opening and hold no window state, so a
// platform reset leaves them. Text is the one-byte code page (Windows-1252
// for 0x80..0x9F, Latin-1 elsewhere). Sizes follow the real platform at 96
// DPI: pixel height = MulDiv(points, 96, 72); the cell height (tmHeight) is
// the font's Windows ascent plus descent at that size.
#pragma once

#include <windows.h>

#include <stdint.h>

namespace user {

// A rectangle of XRGB8888 pixels; pitch is in pixels. Drawing is clipped
// to `clip` (canvas coordinates), which must lie inside the canvas.
struct Canvas {
    uint32_t* pixels;
    int width, height, pitch;
    RECT clip;
};

struct Font;

struct FontMetrics {
    int height;        // ascent + descent: the line's cell height
    int ascent;        // baseline below the cell's top
    int averageWidth;  // width of "A..Za..z" / 52, rounded: the dialog's base unit
};

// NULL, after one line on standard error, when no font can be found or
// loaded. An unknown face falls back to Liberation Sans, then to
// fontconfig's sans-serif choice.
const Font* OpenFont(const char* faceName, int pointSize, bool bold);

const FontMetrics& GetFontMetrics(const Font* font);

// Horizontal advance of the first `length` bytes of text (all of it when
// length < 0). mask, when not 0, is a code point drawn instead of each
// character (password fields).
int MeasureText(const Font* font, const char* text, int length, unsigned mask = 0);

// Draws text with its cell's top-left at (x, top), in colour (XRGB).
// Returns the pen position after the text.
int DrawText(Canvas& canvas, const Font* font, int x, int top, const char* text, int length, uint32_t color,
             unsigned mask = 0);

// Offset of each character boundary: offsets[i] is the pen position before
// character i, for i in 0..length. offsets must hold length + 1 values.
void MeasureOffsets(const Font* font, const char* text, int length, int* offsets, unsigned mask = 0);

}  // namespace user
