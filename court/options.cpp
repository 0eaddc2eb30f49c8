// Settings persistence: one registry value under the current user.
#include "options.h"

#include <bit>

// The record is stored as it lies in memory and read back the same way.
static_assert(std::endian::native == std::endian::little, "the stored record is little-endian");

SaverOptions g_options = {0, 1, 1.0f, 50, 1};

static const char kOptionsKey[] = "Control Panel\\Desktop\\ScreenSaver.Quib";
static const char kOptionsValue[] = "Options";

void LoadOptions(SaverOptions* options) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kOptionsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    // Straight into the record: a value too long fails with the record
    // untouched, a shorter one fills only its leading bytes.
    DWORD type = REG_BINARY;
    DWORD size = sizeof(SaverOptions);
    RegQueryValueExA(key, kOptionsValue, NULL, &type, (LPBYTE)options, &size);
    RegCloseKey(key);
}

HRESULT SaveOptions(const SaverOptions* options) {
    HKEY key;
    DWORD disposition;
    char emptyClass[] = "";
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kOptionsKey, 0, emptyClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                        &key, &disposition) != ERROR_SUCCESS)
        return E_FAIL;
    // The dialog ignores the status, so a failed write changes nothing for
    // it; other callers learn that the settings were not stored.
    LONG written = RegSetValueExA(key, kOptionsValue, 0, REG_BINARY, (const BYTE*)options, sizeof(SaverOptions));
    RegFlushKey(key);
    RegCloseKey(key);
    return written == ERROR_SUCCESS ? S_OK : E_FAIL;
}
