// Shared dialog plumbing of the password modules (see the header).
#include "modules/password_dialogs.h"

#include "modules/screensave_password.h"
#include "user/dialog.h"

namespace modules {

// Holds typed text only briefly: SecretText starts as an empty string, TakeSecretItem fills it and
// blanks the control, and the destructor wipes the entire array, not just the used part.
SecretText::SecretText() { text[0] = 0; }

SecretText::~SecretText() { WipeSecret(text, sizeof text); }

void TakeSecretItem(HWND dialog, int id, SecretText* secret) {
    secret->text[0] = 0;
    GetDlgItemTextA(dialog, id, secret->text, (int)sizeof secret->text);
    SetDlgItemTextA(dialog, id, "");
}

INT_PTR RunPasswordDialog(const user::ResourceDialog* dialog, HWND owner, DLGPROC proc) {
    return user::DialogBoxFromTemplate(NULL, dialog, owner, proc, 0);
}

}  // namespace modules
