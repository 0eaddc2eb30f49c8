// The saver window and the thread's message loop: a topmost full-screen
// pop-up, or a preview child filling a host window's client area.
#pragma once

#include <windows.h>

// parent NULL: full screen. Returns the quit message's code (0), 0 as well
// when another full-screen saver window already runs, and -1 when the class
// could not be registered or the window not created.
int RunSaverWindow(HWND parent);

LRESULT CALLBACK RealSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
