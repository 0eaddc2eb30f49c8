// The dialog manager's door for tests and the rest of the platform.
#pragma once

namespace user {

// A modal dialog needs someone to answer it. On the offscreen display
// nobody can, so DialogBoxParamA fails at once there, unless a test that
// drives the dialog through the input hooks says it will (driven = true).
// The setting outlives platform resets; tests set it where they need it.
void SetDialogsDriven(bool driven);
bool DialogsDriven();

}  // namespace user
