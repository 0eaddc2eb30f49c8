// The shell's one process-wide record, shared by start-up, the saver window
// and the close and password handling. It lives as long as the process and
// is never reset.
#pragma once

#include <windows.h>

typedef BOOL(WINAPI* VERIFYSCREENSAVEPWD)(HWND);
typedef HIMC(WINAPI* IMMASSOCIATECONTEXTPROC)(HWND, HIMC);

struct SaverShellState {
    HINSTANCE instance;
    HWND saverWindow;
    int isPreview;
    int closeAllowed;
    int verifying;
    HMODULE passwordModule;
    VERIFYSCREENSAVEPWD verifyPassword;
    UINT autoPlayMessage;
    HMODULE inputMethodModule;
    IMMASSOCIATECONTEXTPROC associateContext;
    HIMC savedInputContext;
    int isWin9x;
    POINT lastCursorPos;
    UINT mouseMoveThreshold;
    DWORD lastVerifyTick;
};

extern SaverShellState g_shell;
