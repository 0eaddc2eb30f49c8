// Shared between the window layer's own files; nobody else includes it.
#pragma once

#include <windows.h>

#include "user/user_state.h"

namespace user {

void ReadUserSettings(State& s);
bool IsForeign(HWND hwnd);
void ActivateWindow(HWND hwnd);
void DeactivateApp();
BOOL ShowInternal(HWND hwnd, bool show, bool activate);
// Reads the display's events into the queue (input, expose, focus, ...).
void PumpDisplay();
// A modal dialog cannot be shown on this display. When a request to end
// from outside (a signal, PLONKADE_CLOSE_AFTER's key) is out, the close
// waiting for that dialog can never happen: the process ends here.
void EndIfDialogWasNeededToEnd();
// The cursor the window layer shows now (after SetCursor / ShowCursor).
void ApplyCursor();
// The character a key makes with the modifiers of a key table (0: none).
unsigned CharFromKey(WPARAM vk, const uint8_t* keys);
// Tells a new window's display side what the cursor looks like now.
void ApplyCursorTo(HWND hwnd);

}  // namespace user
