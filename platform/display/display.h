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
