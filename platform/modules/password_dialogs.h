// What the two password modules share about their dialogs: reading a typed
// secret out of a control without leaving it there, and running a built-in
// dialog template modally.
#pragma once

#include <windows.h>

#include "user/resources.h"

namespace modules {

const int kMaxPasswordLength = 127;

// Typed text that wipes itself when it goes out of scope.
struct SecretText {
    char text[kMaxPasswordLength + 1];
    SecretText();
    ~SecretText();
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
};

// Reads control id into secret (cut at kMaxPasswordLength) and empties
// the control.
void TakeSecretItem(HWND dialog, int id, SecretText* secret);

// The template's dialog, modal, owned by owner; its result, or -1 when it
// could not be shown.
INT_PTR RunPasswordDialog(const user::ResourceDialog* dialog, HWND owner, DLGPROC proc);

}  // namespace modules
