// The built-in "MPR.DLL": "PwdChangePasswordA"(provider, owner, 0, 0), the
// password change the 9x saver offers with "/a". Only the "SCRSAVE"
// provider (without regard to case) exists.
//
// A modal dialog asks for the old password when one is set, and for the new
// one twice. A wrong old password or two different new ones are said so in
// the dialog's message line, and nothing changes; the dialog stays for
// another try. An empty new password clears the password. Every typed text
// is cleared from its control as soon as it is read and wiped after use.
#include <windows.h>

#include <string.h>

#include "modules/modules.h"
#include "modules/password_dialogs.h"
#include "modules/screensave_password.h"

namespace modules {
namespace {

enum { kOldLabel = 100, kOldEdit = 101, kNewEdit = 102, kConfirmEdit = 103, kMessageLine = 104 };

const DWORD kErrorCancelled = 1223;

#define PASSWORD_EDIT_STYLE (WS_CHILD | WS_VISIBLE | ES_LEFT | ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP)
#define LABEL_STYLE (WS_CHILD | WS_VISIBLE | SS_LEFT | WS_GROUP)

const user::ResourceDialogItem kChangeItems[] = {
    {"STATIC", LABEL_STYLE, 0, 7, 9, 90, 9, kOldLabel, "Old password:", -1},
    {"EDIT", PASSWORD_EDIT_STYLE, 0, 100, 7, 110, 12, kOldEdit, "", -1},
    {"STATIC", LABEL_STYLE, 0, 7, 27, 90, 9, -1, "New password:", -1},
    {"EDIT", PASSWORD_EDIT_STYLE, 0, 100, 25, 110, 12, kNewEdit, "", -1},
    {"STATIC", LABEL_STYLE, 0, 7, 45, 90, 9, -1, "Confirm new password:", -1},
    {"EDIT", PASSWORD_EDIT_STYLE, 0, 100, 43, 110, 12, kConfirmEdit, "", -1},
    {"STATIC", LABEL_STYLE | SS_NOPREFIX, 0, 7, 62, 203, 9, kMessageLine, "", -1},
    {"BUTTON", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, 106, 78, 50, 14, IDOK, "OK", -1},
    {"BUTTON", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | WS_TABSTOP, 0, 160, 78, 50, 14, IDCANCEL, "Cancel", -1},
};

const user::ResourceDialog kChangeDialog = {
    0, DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 217, 99,
    "Change Password", NULL, 8, "MS Sans Serif", kChangeItems,
    (int)(sizeof(kChangeItems) / sizeof(kChangeItems[0])),
};

void Complain(HWND dialog, int focus, const char* text) {
    SetDlgItemTextA(dialog, kMessageLine, text);
    SetFocus(GetDlgItem(dialog, focus));
}

void OnOk(HWND dialog) {
    SecretText oldPassword, newPassword, confirmation;
    bool asksOld = ScreenSavePasswordIsSet();
    if (asksOld) TakeSecretItem(dialog, kOldEdit, &oldPassword);
    TakeSecretItem(dialog, kNewEdit, &newPassword);
    TakeSecretItem(dialog, kConfirmEdit, &confirmation);

    if (asksOld && !ScreenSavePasswordMatches(oldPassword.text)) {
        Complain(dialog, kOldEdit, "The old password is not correct. Nothing was changed.");
    } else if (strcmp(newPassword.text, confirmation.text) != 0) {
        Complain(dialog, kNewEdit, "The new passwords do not match. Nothing was changed.");
    } else if (!StoreScreenSavePassword(newPassword.text)) {
        Complain(dialog, kNewEdit, "The password could not be saved. Nothing was changed.");
    } else {
        EndDialog(dialog, IDOK);
    }
}

INT_PTR CALLBACK ChangeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        const int edits[] = {kOldEdit, kNewEdit, kConfirmEdit};
        for (int id : edits) SendDlgItemMessageA(dialog, id, EM_LIMITTEXT, kMaxPasswordLength, 0);
        bool asksOld = ScreenSavePasswordIsSet();
        if (!asksOld) {
            // No password yet: there is nothing old to ask for.
            EnableWindow(GetDlgItem(dialog, kOldLabel), FALSE);
            EnableWindow(GetDlgItem(dialog, kOldEdit), FALSE);
        }
        SetFocus(GetDlgItem(dialog, asksOld ? kOldEdit : kNewEdit));
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            OnOk(dialog);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            SecretText discarded;
            TakeSecretItem(dialog, kOldEdit, &discarded);
            TakeSecretItem(dialog, kNewEdit, &discarded);
            TakeSecretItem(dialog, kConfirmEdit, &discarded);
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

DWORD WINAPI PwdChangePasswordA(LPCSTR provider, HWND owner, DWORD, LPVOID) {
    if (!provider || lstrcmpiA(provider, "SCRSAVE") != 0) return ERROR_INVALID_PARAMETER;
    INT_PTR result = RunPasswordDialog(&kChangeDialog, owner, ChangeDialogProc);
    return result == IDOK ? NO_ERROR : kErrorCancelled;
}

const Export kExports[] = {
    {"PwdChangePasswordA", (FARPROC)(void*)&PwdChangePasswordA},
};

const ModuleDesc kMpr = {"MPR.DLL", kExports, 1, nullptr, false};

}  // namespace

void RegisterMprModule() { RegisterBuiltinModule(&kMpr); }

}  // namespace modules
