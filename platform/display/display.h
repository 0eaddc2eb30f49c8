// The display as the rest of the platform sees it. Two backends stand
// behind it (x11 and offscreen, chosen by PLONKADE_DISPLAY); callers never
// know which. This header is the part DirectDraw presents through; the
// window, input and cursor side lives beside it in backend.h.
#pragma once

#include <stdint.h>

namespace display {

struct DesktopMode {
    int width;
    int height;
    int bitsPerPixel;  // 32 for a 24-bit visual
};

// Opens the backend on first use. False (after one line on standard error
// naming the display) when it cannot be opened.
bool Ensure();

DesktopMode GetDesktopMode();

// Refresh rate that presentation is paced to; 0 means unpaced.
int RefreshHz();

// Shows XRGB8888 pixels in the client area of a window, at (x, y) in client
// coordinates, clipped to the window. pitchBytes is the row stride.
void PresentToWindow(uint64_t window, int x, int y, int width, int height, const uint32_t* pixels,
                     int pitchBytes);

// The same for RGB565 pixels (a 16-bit surface): they are widened to
// XRGB8888 as they are written to the display, so a 16-bit frame needs no
// 32-bit copy of its own first.
void PresentToWindow565(uint64_t window, int x, int y, int width, int height, const uint16_t* pixels,
                        int pitchBytes);

// A frame made row by row as the display writes it (a stretch, say), so
// that it needs no buffer of its own: write(ctx, row, x0, n, dst, stream)
// puts pixels x0 .. x0 + n - 1 of the frame's row `row` into dst as
// XRGB8888. Rows come top to bottom, each once, all with the same x0 and n;
// stream says dst is written with streaming stores (see pixel_rows.h).
struct RowSource {
    void (*write)(void* ctx, int row, int x0, int n, uint32_t* dst, bool stream);
    void* ctx;
};

// Shows such a frame of width x height at (x, y) in a window's client area,
// clipped to it, writing the rows straight into the display's own buffer.
void PresentRowsToWindow(uint64_t window, int x, int y, int width, int height, const RowSource& rows);

// Shows a frame that covers the window's client area exactly, as a
// full-screen flip does: bitsPerPixel 32 (XRGB8888) or 16 (RGB565). When
// the display can, it scans the buffer out in place, copying nothing, and
// the call returns true: the buffer is then borrowed and must be neither
// freed nor handed to anything else until ReleaseScanOut(pixels) returns
// (writing new pixels into it is fine; the display shows them). Otherwise
// the frame is presented as by PresentToWindow(565) and the call returns
// false.
bool ScanOutToWindow(uint64_t window, int width, int height, const void* pixels, int pitchBytes,
                     int bitsPerPixel);

// Shows a frame smaller than the window scaled to fill it (aspect kept,
// black bars) when the display scales by itself, copying only the frame;
// false when it does not, and the caller stretches the frame itself.
bool PresentFitToWindow(uint64_t window, int width, int height, const void* pixels, int pitchBytes,
                        int bitsPerPixel);

// Ends a borrow: the display copies the buffer first, so it keeps showing
// that frame. Does nothing for a buffer it does not hold.
void ReleaseScanOut(const void* pixels);

// Blocks until the display's next refresh; returns at once when unpaced.
void WaitForRefresh();

// Name of the running backend ("x11", "offscreen"), or "" when none opened.
const char* BackendName();

// Client size of any window the display knows (ours or foreign).
bool GetClientSize(uint64_t window, int* width, int* height);

}  // namespace display
