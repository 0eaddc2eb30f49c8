// The offscreen backend's extras beyond the backend table: what tests and
// the capture path need from a screen that lives in memory.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "display/backend.h"

namespace offscreen {

// True when the active backend is this one.
bool IsActive();

// Copies the screen (XRGB8888, width * height, rows top to bottom).
bool ReadScreen(int* width, int* height, std::vector<uint32_t>* xrgb);

// Puts the pointer somewhere without a motion event.
void SetPointer(int x, int y);

// The keyboard focus leaves every window (another program took it).
void ClearFocus();

// A window that the window layer does not own: stands for another program's
// window (a preview host). Destroying it reports every window inside it as
// destroyed, as the X server does.
display::WindowId CreateForeignWindow(int x, int y, int width, int height, uint32_t xrgb);
void DestroyForeignWindow(display::WindowId window);

// Writes a PNG of XRGB8888 pixels; false on failure, with why it failed.
bool WritePng(const char* path, int width, int height, const uint32_t* xrgb, std::string* why);

}  // namespace offscreen
