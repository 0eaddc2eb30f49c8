// Closing on input and the password check.
//
// A close is always a posted WM_CLOSE, whatever asked for it: a key, a
// button, a mouse move past the threshold, deactivation, a power event or the
// AutoPlay query. The WM_CLOSE is where the 9x family verifies the password;
// everything else only asks. Once a verification has said yes, closeAllowed
// stays set and every message takes the default path.
//
// Re-entry: the password dialog runs its own modal loop inside
// verifyPassword, so this procedure is re-entered while a verification is
// under way. The verifying flag keeps that re-entry from acting on input or
// starting a second dialog; timer messages still go through, so frames go on.
//
// The debounce: for 200 ms after a verification ended, a close is refused
// without a dialog, so the key that dismissed a wrong password does not open
// the next one. 0xFFFFFFFF in lastVerifyTick means "never verified", which is
// also what a verification ending at that exact tick leaves behind: the next
// close then asks at once.
#include "saver_close.h"

#include "shell_state.h"

static const char kDesktopKey[] = "Control Panel\\Desktop";
static const DWORD kNeverVerified = 0xFFFFFFFF;
static const DWORD kVerifyDebounceMs = 200;

static void PostClose(HWND window) { PostMessageA(window, WM_CLOSE, 0, 0); }

static void HideCursor(void) { SetCursor(NULL); }

static DWORD Distance(LONG a, LONG b) {
    DWORD d = (DWORD)a - (DWORD)b;
    return (LONG)d < 0 ? 0u - d : d;
}

// The cursor position in lParam is ignored: the system cursor is what moved.
static void MouseTest(HWND window) {
    POINT p = g_shell.lastCursorPos;
    GetCursorPos(&p);
    DWORD d = Distance(p.x, g_shell.lastCursorPos.x) + Distance(p.y, g_shell.lastCursorPos.y);
    if (d > g_shell.mouseMoveThreshold) {
        PostClose(window);
        g_shell.lastCursorPos = p;
    }
}

// Step 5 of the default handling. Returns 1 when the message is answered.
static int ActOnInput(HWND window, UINT message, WPARAM wParam) {
    switch (message) {
    case WM_SHOWWINDOW:
        if (wParam) HideCursor();
        break;
    case WM_ACTIVATEAPP:
        if (wParam == 0) PostClose(window);
        break;
    case WM_SETCURSOR:
        HideCursor();
        return 1;
    case WM_POWER:
        if (wParam == PWR_CRITICALRESUME) PostClose(window);
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_POWERBROADCAST:
        PostClose(window);
        break;
    case WM_MOUSEMOVE:
        MouseTest(window);
        break;
    }
    return 0;
}

LRESULT CALLBACK DefaultSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!g_shell.isPreview && !g_shell.closeAllowed) {
        if (message == WM_CLOSE) {
            if (g_shell.isWin9x && !VerifyBeforeClose(window)) {
                GetCursorPos(&g_shell.lastCursorPos);
                return 0;
            }
        } else if (message == WM_APP && g_shell.isWin9x) {
            return g_shell.verifyPassword ? g_shell.verifyPassword(window) : 1;
        } else if (!g_shell.verifying && message != WM_APP) {
            if (ActOnInput(window, message, wParam)) return 1;
        }
    }
    if (g_shell.autoPlayMessage != 0 && message == g_shell.autoPlayMessage) {
        // A non-zero answer asks the system to cancel AutoPlay.
        PostClose(window);
        return g_shell.verifyPassword ? 1 : 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int VerifyBeforeClose(HWND window) {
    if (g_shell.verifying) return 0;
    if (!g_shell.verifyPassword) {
        g_shell.closeAllowed = 1;
        return 1;
    }
    DWORD now = GetTickCount();
    if (g_shell.lastVerifyTick != kNeverVerified && now - g_shell.lastVerifyTick < kVerifyDebounceMs) return 0;

    g_shell.verifying = 1;
    // Ticks queued before the dialog opens would only pile up behind it.
    MSG dropped;
    PeekMessageA(&dropped, window, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD);
    PeekMessageA(&dropped, window, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD);
    LRESULT accepted = SendMessageA(window, WM_APP, 0, 0);
    g_shell.closeAllowed = (int)accepted;
    g_shell.verifying = 0;
    if (!accepted) HideCursor();
    g_shell.lastVerifyTick = GetTickCount();
    return g_shell.closeAllowed;
}

void LoadPasswordVerifier(void) {
    if (!g_shell.isWin9x) return;
    if (g_shell.passwordModule) UnloadPasswordVerifier();

    HKEY key;
    if (RegOpenKeyA(HKEY_CURRENT_USER, kDesktopKey, &key) != ERROR_SUCCESS) return;
    // Zero first: a value shorter than four bytes then reads as a
    // little-endian number, so it asks for a password when any byte is set.
    DWORD usePassword = 0;
    DWORD size = sizeof(usePassword);
    LONG read = RegQueryValueExA(key, "ScreenSaveUsePassword", NULL, NULL, (LPBYTE)&usePassword, &size);
    if (read != ERROR_SUCCESS || usePassword == 0) {
        RegCloseKey(key);
        return;
    }
    g_shell.passwordModule = LoadLibraryA("PASSWORD.CPL");
    if (!g_shell.passwordModule) {
        RegCloseKey(key);
        return;
    }
    g_shell.verifyPassword =
        (VERIFYSCREENSAVEPWD)(void (*)(void))GetProcAddress(g_shell.passwordModule, "VerifyScreenSavePwd");
    if (g_shell.verifyPassword)
        SetScreenSaverRunning(1);
    else
        UnloadPasswordVerifier();
    RegCloseKey(key);
}

void UnloadPasswordVerifier(void) {
    if (!g_shell.isWin9x || !g_shell.passwordModule) return;
    FreeLibrary(g_shell.passwordModule);
    g_shell.passwordModule = NULL;
    if (g_shell.verifyPassword) {
        g_shell.verifyPassword = NULL;
        SetScreenSaverRunning(0);
    }
}

void SetScreenSaverRunning(int on) {
    if (!g_shell.isWin9x) return;
    DWORD previous = 0;
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, (UINT)on, &previous, 0);
}
