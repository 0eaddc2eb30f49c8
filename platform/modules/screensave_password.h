// The screen-saver password as the built-in PASSWORD.CPL and MPR.DLL keep
// it: a salted one-way hash in the hive, never the password itself.
//
// Storage: under HKEY_CURRENT_USER "Control Panel\Desktop", value
// "ScreenSave_Data" (REG_SZ) holds a crypt(3) hash string ("$y$..." yescrypt,
// or "$6$..." SHA-512 where yescrypt is missing) with its own random salt;
// "ScreenSaveUsePassword" (REG_DWORD) is 1 while a password is set and 0
// after it was cleared. No stored hash means the empty password.
//
// Every buffer that held typed text or hashing state is wiped before it is
// released, and nothing here logs or keeps a password.
#pragma once

#include <stddef.h>

namespace modules {

// True when a non-empty password is stored.
bool ScreenSavePasswordIsSet();

// Whether typed is the stored password. The comparison of the hash strings
// takes the same time wherever they differ. A stored value that is not a
// usable hash is reported once on standard error and counts as no password,
// so that a damaged hive cannot lock the user out of the screen.
bool ScreenSavePasswordMatches(const char* typed);

// Stores a new password: a non-empty one as a fresh salted hash with
// "ScreenSaveUsePassword" 1, the empty one by removing the hash and writing
// 0. False (nothing changed) when hashing or the registry fails.
bool StoreScreenSavePassword(const char* password);

// The failure delay, as lock screens give it: after a wrong password the
// check holds its answer back, 2 s for each of the first three wrong ones
// in a row, then twice as long each time up to 30 s, so that guessing costs
// time. wrongInARow counts the one just typed.
unsigned PasswordFailureDelayMs(unsigned wrongInARow);

// Counts a check's outcome (a right password clears the count) and returns
// how long the answer is to be held back: 0 after a right one.
unsigned NotePasswordCheck(bool matched);

// Wipes n bytes so that the compiler cannot drop the stores.
void WipeSecret(void* buffer, size_t n);

}  // namespace modules
