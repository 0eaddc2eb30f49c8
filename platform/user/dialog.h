// The dialog manager's door for tests and the rest of the platform.
//
// The platform's own dialogs (the password prompts of the built-in
// modules, say) have no resource script. They either build a DLGTEMPLATE
// in memory and call DialogBoxIndirectParamA, as a program would, or,
// simpler, write the template as constant tables in the resource
// compiler's form (user/resources.h: ResourceDialog and its
// ResourceDialogItem array, styles as the controls' statements give them,
// WS_CHILD | WS_VISIBLE included) and call DialogBoxFromTemplate:
//
//   const user::ResourceDialogItem kItems[] = {
//       {"STATIC", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 7, 9, 60, 8, -1, "&Password:", -1},
//       {"EDIT", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, 0,
//        70, 7, 100, 12, 100, "", -1},
//       {"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 66, 26, 50, 14, IDOK, "OK", -1},
//       {"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 120, 26, 50, 14, IDCANCEL, "Cancel", -1},
//   };
//   const user::ResourceDialog kDialog = {
//       -1, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT, 0,
//       0, 0, 180, 46, "Password", nullptr, 8, "MS Sans Serif", kItems, 4};
//   INT_PTR r = user::DialogBoxFromTemplate(instance, &kDialog, owner, Proc, 0);
//
// Both run exactly the dialog DialogBoxParamA runs from a resource.
#pragma once

#include <windows.h>

#include "user/resources.h"

namespace user {

// DialogBoxParamA over a template the caller holds (it must outlive the
// call). -1 when the dialog cannot be made or shown; 0 for an owner that
// is no window.
INT_PTR DialogBoxFromTemplate(HINSTANCE instance, const ResourceDialog* dialogTemplate, HWND owner, DLGPROC proc,
                              LPARAM param);

// A modal dialog needs someone to answer it. On the offscreen display
// nobody can, so a dialog fails at once there (-1, after a line on
// standard error), unless a test that drives the dialog through the input
// hooks says it will (driven = true). The setting outlives platform
// resets; tests set it where they need it.
void SetDialogsDriven(bool driven);
bool DialogsDriven();

}  // namespace user
