// The application's half of the saver, as the shell calls it. The shell owns
// the window, the loop and the closing rules; the application supplies the
// window's own message handling and the configuration dialog's procedure.
#pragma once

#include <windows.h>

// Every saver-window message that RealSaverProc does not answer itself.
// Whatever it does not consume goes on to DefaultSaverProc.
LRESULT CALLBACK AppSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Procedure of configuration dialog 2003.
INT_PTR CALLBACK ConfigDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
