// Closing on input, and the password check before a full-screen window may
// close on the 9x family. The message chain of the saver window ends here:
// DefaultSaverProc answers what the application did not consume and hands the
// rest to DefWindowProcA. WM_APP is the window's request to itself to
// verify the password.
#pragma once

#include <windows.h>

LRESULT CALLBACK DefaultSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Non-zero when the window may close now, 0 when it must stay.
int VerifyBeforeClose(HWND window);

void LoadPasswordVerifier(void);
void UnloadPasswordVerifier(void);

// Tells the 9x system that a screen saver is (on 1) or is no longer (on 0)
// running; nothing on the NT family.
void SetScreenSaverRunning(int on);
