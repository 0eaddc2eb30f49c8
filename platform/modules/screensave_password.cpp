// Hashing, checking and storing the screen-saver password (see the header).
#include "modules/screensave_password.h"

#include <windows.h>

#include <crypt.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "kernel/root.h"

namespace modules {
namespace {

const char kDesktopKey[] = "Control Panel\\Desktop";
const char kHashValue[] = "ScreenSave_Data";
const char kUsePasswordValue[] = "ScreenSaveUsePassword";

// Hash strings are at most CRYPT_OUTPUT_SIZE bytes with their NUL.
bool ReadStoredHash(char (&hash)[CRYPT_OUTPUT_SIZE]) {
    hash[0] = 0;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    DWORD size = sizeof(hash) - 1;
    LONG read = RegQueryValueExA(key, kHashValue, NULL, &type, (LPBYTE)hash, &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ) {
        hash[0] = 0;
        return read != ERROR_FILE_NOT_FOUND;  // present but unusable
    }
    hash[size] = 0;
    return true;
}

void ReportUnusableHash() {
    static bool reported = false;
    if (reported) return;
    reported = true;
    fprintf(stderr,
            "plonkade: the stored screen-saver password (\"%s\" under HKEY_CURRENT_USER\\%s) is not a usable "
            "hash; it counts as no password until a new one is set\n",
            kHashValue, kDesktopKey);
}

// A crypt_data holds hashing state derived from the password: it lives on
// the heap only for one call and is wiped before it is freed.
struct CryptScratch {
    crypt_data* data;
    CryptScratch() : data((crypt_data*)calloc(1, sizeof(crypt_data))) {}
    ~CryptScratch() {
        if (!data) return;
        WipeSecret(data, sizeof(crypt_data));
        free(data);
    }
    CryptScratch(const CryptScratch&) = delete;
    CryptScratch& operator=(const CryptScratch&) = delete;
};

// crypt_r answers a failure with a string that starts with '*' (or NULL).
bool UsableHash(const char* hash) { return hash && hash[0] == '$' && strlen(hash) > 3; }

bool ConstantTimeEqual(const char* a, const char* b) {
    size_t na = strlen(a), nb = strlen(b);
    volatile unsigned char diff = na != nb;
    for (size_t i = 0; i < na; ++i) diff = diff | (unsigned char)(a[i] ^ (i < nb ? b[i] : 0));
    return diff == 0;
}

bool MakeSetting(char (&setting)[CRYPT_GENSALT_OUTPUT_SIZE]) {
    // NULL random bytes: libcrypt takes them from the kernel's generator.
    if (crypt_gensalt_rn("$y$", 0, NULL, 0, setting, sizeof setting) && setting[0] == '$') return true;
    return crypt_gensalt_rn("$6$", 0, NULL, 0, setting, sizeof setting) && setting[0] == '$';
}

LONG WriteUsePassword(HKEY key, DWORD on) {
    return RegSetValueExA(key, kUsePasswordValue, 0, REG_DWORD, (const BYTE*)&on, sizeof on);
}

}  // namespace

void WipeSecret(void* buffer, size_t n) { explicit_bzero(buffer, n); }

bool ScreenSavePasswordIsSet() {
    char hash[CRYPT_OUTPUT_SIZE];
    return ReadStoredHash(hash) && UsableHash(hash);
}

bool ScreenSavePasswordMatches(const char* typed) {
    char stored[CRYPT_OUTPUT_SIZE];
    bool present = ReadStoredHash(stored);
    if (present && !UsableHash(stored)) {
        ReportUnusableHash();
        present = false;
    }
    if (!present) return typed[0] == 0;

    CryptScratch scratch;
    if (!scratch.data) return false;
    const char* computed = crypt_r(typed, stored, scratch.data);
    if (!UsableHash(computed)) {
        ReportUnusableHash();
        return typed[0] == 0;
    }
    return ConstantTimeEqual(computed, stored);
}

unsigned PasswordFailureDelayMs(unsigned wrongInARow) {
    const unsigned kFirstMs = 2000, kCapMs = 30000, kAtFirst = 3;
    if (wrongInARow <= kAtFirst) return kFirstMs;
    unsigned doublings = std::min(wrongInARow - kAtFirst, 4u);  // 2 s << 4 passes the cap
    return std::min(kCapMs, kFirstMs << doublings);
}

unsigned NotePasswordCheck(bool matched) {
    unsigned& wrong = platform::root().modules.wrongPasswordsInARow;
    if (matched) {
        wrong = 0;
        return 0;
    }
    if (wrong < UINT_MAX) ++wrong;
    return PasswordFailureDelayMs(wrong);
}

bool StoreScreenSavePassword(const char* password) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, &key,
                        NULL) != ERROR_SUCCESS)
        return false;

    bool stored = false;
    if (password[0] == 0) {
        LONG removed = RegDeleteValueA(key, kHashValue);
        stored = (removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND) &&
                 WriteUsePassword(key, 0) == ERROR_SUCCESS;
    } else {
        char setting[CRYPT_GENSALT_OUTPUT_SIZE];
        CryptScratch scratch;
        if (scratch.data && MakeSetting(setting)) {
            const char* hash = crypt_r(password, setting, scratch.data);
            // The hash first: "use a password" must never point at a
            // password that was not written.
            stored = UsableHash(hash) &&
                     RegSetValueExA(key, kHashValue, 0, REG_SZ, (const BYTE*)hash, (DWORD)strlen(hash) + 1) ==
                         ERROR_SUCCESS &&
                     WriteUsePassword(key, 1) == ERROR_SUCCESS;
        }
    }
    RegFlushKey(key);
    RegCloseKey(key);
    return stored;
}

}  // namespace modules
