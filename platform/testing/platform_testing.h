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

#include <windows.h>

// The family GetVersionExA reports: "nt" or "9x" (as PLONKADE_FAMILY).
void TestSetFamily(const char* family);

// The tick clock. Setting moves it forward to the next moment that reads
// `value` (at most 2^32 ms on), so timers on the same clock become due
// rather than being pushed into the past.
void TestSetTickCount(DWORD value);
void TestAdvanceTickCount(DWORD ms);

// Input, as a person would give it. Keys go to the focus window; mouse
// input goes to the window under the pointer. ch is the character the key
// makes (0 for none).
void TestKeyDown(int vk, unsigned ch = 0);
void TestKeyUp(int vk);
void TestKeyPress(int vk, unsigned ch = 0);
void TestMouseMove(int x, int y);               // screen coordinates
void TestMouseButton(int button, bool down);    // 1 left, 2 middle, 3 right; at the pointer
void TestMouseWheel(int delta);                 // WHEEL_DELTA units
void TestSetCursorPos(int x, int y);            // moves the pointer without a mouse message

// The user switching to another program (false) and back (true).
void TestActivateApp(bool active);

// A power event from the machine: WM_POWERBROADCAST (or WM_POWER) to the
// application's top-level windows.
void TestPowerEvent(UINT message, WPARAM wParam);

// A window of "another program" on the offscreen display, to host a
// preview; destroying it takes every window inside it along.
HWND TestCreateHostWindow(int x, int y, int width, int height);
void TestDestroyHostWindow(HWND host);
