// Hooks that tests use to do what a person or a broken machine would:
// reset the platform, read the offscreen screen, and (beside this) set the
// family and the clock and queue input. The system's code never includes
// this header; tests and tools link plonkade_platform_internal.
#pragma once

#include <stdint.h>

#include <vector>

// Throws away all platform state (windows, messages, timers, modules,
// display) so the next call starts as a fresh process would. Environment
// settings (PLONKADE_DISPLAY, PLONKADE_FAMILY, ...) are read again.
void TestResetPlatform();

// The offscreen screen's pixels, XRGB8888, rows top to bottom. False when
// the active display is not the offscreen one.
bool TestReadScreen(int* width, int* height, std::vector<uint32_t>* xrgb);
