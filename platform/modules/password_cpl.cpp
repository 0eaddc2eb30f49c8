// The built-in "PASSWORD.CPL": "VerifyScreenSavePwd"(window), the password
// check the 9x saver runs before it may close.
//
// A modal dialog owned by the saver window asks for the password (masked),
// and the answer is checked against the stored salted hash. The dialog ends
// after one attempt, right or wrong: the saver decides what happens next.
// The typed text is read into one buffer, cleared from the control at once,
// checked and wiped; nothing of it is kept or logged.
//
// A wrong password is answered only after the failure delay
// (screensave_password.h): the dialog stays, says the password is not
// correct, and greys its field and buttons, so neither Enter nor Esc nor
// the close box ends it early; a dialog timer ends it. The delay waits in
// the dialog's own modal loop, never in a sleep, so the saver's frames go
// on behind it.
#include <windows.h>

#include "modules/modules.h"
#include "modules/password_dialogs.h"
#include "modules/screensave_password.h"

namespace modules {
namespace {

enum { kPromptLine = 100, kPasswordEdit = 101 };
const UINT_PTR kFailureDelayTimer = 1;

const user::ResourceDialogItem kVerifyItems[] = {
    {"STATIC", WS_CHILD | WS_VISIBLE | SS_LEFT | WS_GROUP, 0, 7, 8, 170, 9, kPromptLine,
     "Type your screen saver password:", -1},
    {"EDIT", WS_CHILD | WS_VISIBLE | ES_LEFT | ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 7, 20,
     170, 12, kPasswordEdit, "", -1},
    {"BUTTON", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, 73, 40, 50, 14, IDOK, "OK", -1},
    {"BUTTON", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | WS_TABSTOP, 0, 127, 40, 50, 14, IDCANCEL, "Cancel", -1},
};

const user::ResourceDialog kVerifyDialog = {
    0, DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 184, 61,
    "Windows Screen Saver", NULL, 8, "MS Sans Serif", kVerifyItems,
    (int)(sizeof(kVerifyItems) / sizeof(kVerifyItems[0])),
};

bool HoldingAnswer(HWND dialog) { return !IsWindowEnabled(GetDlgItem(dialog, IDCANCEL)); }

void HoldWrongAnswer(HWND dialog, unsigned delayMs) {
    SetDlgItemTextA(dialog, kPromptLine, "The password is not correct.");
    const int items[] = {kPasswordEdit, IDOK, IDCANCEL};
    SetFocus(dialog);
    for (int id : items) EnableWindow(GetDlgItem(dialog, id), FALSE);
    if (!SetTimer(dialog, kFailureDelayTimer, delayMs, NULL)) EndDialog(dialog, IDCANCEL);
}

INT_PTR CALLBACK VerifyDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SendDlgItemMessageA(dialog, kPasswordEdit, EM_LIMITTEXT, kMaxPasswordLength, 0);
        SetFocus(GetDlgItem(dialog, kPasswordEdit));
        return FALSE;
    case WM_COMMAND:
        if (HoldingAnswer(dialog)) return TRUE;
        if (LOWORD(wParam) == IDOK) {
            SecretText typed;
            TakeSecretItem(dialog, kPasswordEdit, &typed);
            bool right = ScreenSavePasswordMatches(typed.text);
            unsigned delayMs = NotePasswordCheck(right);
            if (right) EndDialog(dialog, IDOK);
            else HoldWrongAnswer(dialog, delayMs);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            SetDlgItemTextA(dialog, kPasswordEdit, "");
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    case WM_TIMER:
        if (wParam != kFailureDelayTimer) break;
        KillTimer(dialog, kFailureDelayTimer);
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

// A dialog that cannot be shown (-1) accepts nothing: the saver stays.
BOOL WINAPI VerifyScreenSavePwd(HWND window) {
    return RunPasswordDialog(&kVerifyDialog, window, VerifyDialogProc) == IDOK;
}

const Export kExports[] = {
    {"VerifyScreenSavePwd", (FARPROC)(void*)&VerifyScreenSavePwd},
};

const ModuleDesc kPasswordCpl = {"PASSWORD.CPL", kExports, 1, nullptr, false};

}  // namespace

void RegisterPasswordCplModule() { RegisterBuiltinModule(&kPasswordCpl); }

}  // namespace modules
