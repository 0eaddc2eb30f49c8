// The configuration dialog's procedure. The shell runs dialog 2003 with it
// (DialogBoxParamA); it loads the settings when the dialog opens, stores
// them on OK and leaves them alone on Cancel.
#pragma once

#include <windows.h>

INT_PTR CALLBACK ConfigDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The decimal reading of the ball count's text: leading white space is
// skipped, then an optional sign, then digits up to the first other
// character. Text without digits reads as 0.
int ReadDecimal(const char* text);
