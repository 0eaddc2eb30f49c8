// Start-up: the process entry, the screen-saver command line and its
// dispatch to one job, whose result becomes the process's exit code.
#pragma once

#include <windows.h>

// The process entry point; never returns.
[[noreturn]] void SaverEntry(void);

// The command line after the program name (quoted or not) and the blanks
// that follow it.
LPCSTR FindCommandTail(LPCSTR commandLine);

// commandTail: the command line after the program name. Returns the exit
// code: 0, 1 (OK), 2 (Cancel), -1, or after a fault the fault's code.
int SaverMain(HINSTANCE instance, LPCSTR commandTail);

// A window handle in decimal at the start of the text; 0 when there are no
// digits. Wraps modulo 2^32.
DWORD ParseWindowHandle(LPCSTR text);

INT_PTR ShowConfigDialog(HWND owner);
int RunPreview(LPCSTR text);
int RunChangePassword(LPCSTR text);
void ChangePassword(HWND owner);
