// The window layer's doors for the rest of the platform: the dialog
// manager and controls, the input method module, DirectDraw, the tests.
// Only platform/ code includes this.
#pragma once

#include <stdint.h>
#include <windows.h>

#include "user/user_state.h"

namespace user {

State& S();

// Our own window (created by this process and not yet gone), or null.
Window* Find(HWND hwnd);

// The top-level window a window belongs to (itself when top-level).
HWND TopLevelOf(HWND hwnd);

// A private pointer per window for the dialog manager and controls, and a
// function that frees it when the window is gone (after WM_NCDESTROY).
void SetWindowInternal(HWND hwnd, void* data, void (*release)(void*));
void* GetWindowInternal(HWND hwnd);

// Makes DWL_MSGRESULT, DWL_DLGPROC and DWL_USER three pointer-sized slots
// of the window (instead of byte offsets into its extra bytes).
void MarkDialogWindow(HWND hwnd);

// The window's icon as the desktop shows it (x11: _NET_WM_ICON).
// argb is width * height pixels, 0xAARRGGBB.
void SetWindowIconPixels(HWND hwnd, int width, int height, const uint32_t* argb);

// How a class icon becomes pixels; the resource side installs it. Called
// when a window of a class with an icon is created.
void SetIconPixelsProvider(bool (*provider)(HICON icon, int* width, int* height, const uint32_t** argb));

// What to do with a window of ours that another client destroyed, before
// the window layer destroys its record; the dialog manager installs it.
// True when the handler has taken the window over (a modal dialog ends as
// Cancel would, and its loop destroys it).
void SetVanishedWindowHandler(bool (*handler)(HWND hwnd));

// ImmAssociateContext's work: gives the window a new input context
// (null detaches it) and returns the one it had.
HIMC AssociateInputContext(HWND hwnd, HIMC context);

// Screen position of a window's client area (ours or foreign).
bool ClientOrigin(HWND hwnd, POINT* origin);

// The key state as of the input message retrieved last (GetKeyState's;
// bit 0x80: down, 0x01: toggled).
uint8_t KeyState(int vk);

// SPI_SETSCREENSAVERRUNNING's state.
bool ScreenSaverRunning();

}  // namespace user
