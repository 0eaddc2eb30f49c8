// The registry calls over the per-user hive.
//
// Only HKEY_CURRENT_USER exists. The other predefined roots are there and
// empty: opening or reading below them finds nothing
// (ERROR_FILE_NOT_FOUND), and changing them is refused
// (ERROR_ACCESS_DENIED), as for a user without rights to the machine's keys.
//
// An open key is a slot in a small table holding the key's path (spelled
// as the hive spells it) and the access it was opened with. Its handle
// carries the slot and a generation, so a closed or never-issued handle is
// ERROR_INVALID_HANDLE rather than another key. Handles hold no file: every
// call reads the hive afresh (the configuration process writes, a saver
// process reads later), and a key deleted while open answers
// ERROR_KEY_DELETED.
//
// Every change is one read-modify-write under the hive's lock and is
// durable when the call returns, so RegFlushKey has nothing left to do.
//
// RegQueryValueExA follows the stand-in's chosen behaviour: a buffer too
// small gets ERROR_MORE_DATA, the size needed and no byte written; a
// missing value sets the type to 0 and leaves data and size alone.
#include <windows.h>

#include <string.h>

#include <mutex>
#include <string>
#include <string_view>

#include "registry/hive.h"
#include "registry/hive_file.h"
#include "registry/registry_api.h"

namespace registry {
namespace {

constexpr int kMaxOpenKeys = 256;
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;

struct OpenKey {
    bool used;
    uint32_t generation;
    std::string path;
    REGSAM access;
};

// Guards the table; the hive file has its own lock.
std::mutex g_mutex;
OpenKey g_keys[kMaxOpenKeys];
uint32_t g_generation;

enum class BaseKind { kCurrentUser, kOtherRoot, kOpenKey };

struct Base {
    BaseKind kind;
    std::string path;
    REGSAM access;
};

bool IsPredefinedRoot(uintptr_t v) {
    // 0x80000000..0x8000000F, sign-extended as the handles are.
    return (v & ~uintptr_t(0xF)) == uintptr_t(intptr_t(LONG(0x80000000)));
}

uintptr_t HandleValue(int slot, uint32_t generation) { return uintptr_t(generation) << 12 | uintptr_t(slot + 1); }

LONG Resolve(HKEY key, Base* base) {
    uintptr_t v = reinterpret_cast<uintptr_t>(key);
    if (key == HKEY_CURRENT_USER) {
        *base = Base{BaseKind::kCurrentUser, std::string(), KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    if (IsPredefinedRoot(v)) {
        *base = Base{BaseKind::kOtherRoot, std::string(), 0};
        return ERROR_SUCCESS;
    }
    int slot = int(v & 0xFFF) - 1;
    if (slot < 0 || slot >= kMaxOpenKeys || !g_keys[slot].used || HandleValue(slot, g_keys[slot].generation) != v)
        return ERROR_INVALID_HANDLE;
    *base = Base{BaseKind::kOpenKey, g_keys[slot].path, g_keys[slot].access};
    return ERROR_SUCCESS;
}

// Joins a sub-key path to the base, checking each name. A single trailing
// backslash is tolerated; empty names are not.
LONG JoinPath(const std::string& base, LPCSTR subKey, std::string* path) {
    std::string_view sub = subKey ? subKey : "";
    if (!sub.empty() && sub.back() == '\\') sub.remove_suffix(1);
    *path = base;
    if (sub.empty()) return subKey && subKey[0] == '\\' ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    size_t start = 0;
    for (;;) {
        size_t slash = sub.find('\\', start);
        std::string_view name = sub.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (name.empty() || name.size() > kMaxKeyNameLength || name.find_first_of("\r\n") != std::string_view::npos)
            return ERROR_INVALID_PARAMETER;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (!path->empty()) path->push_back('\\');
    path->append(sub);
    return ERROR_SUCCESS;
}

LONG AddOpenKey(std::string path, REGSAM access, HKEY* result) {
    for (int slot = 0; slot < kMaxOpenKeys; ++slot) {
        if (g_keys[slot].used) continue;
        g_generation = g_generation % 0xFFFFu + 1;
        g_keys[slot] = OpenKey{true, g_generation, std::move(path), access};
        *result = reinterpret_cast<HKEY>(HandleValue(slot, g_generation));
        return ERROR_SUCCESS;
    }
    return ERROR_OUTOFMEMORY;
}

bool HasFreeSlot() {
    for (const OpenKey& k : g_keys)
        if (!k.used) return true;
    return false;
}

// The key a call names: its base (a root or an open key) and the joined
// path below the current user's root. Under the others' roots nothing can
// be found (ERROR_FILE_NOT_FOUND) and nothing written (otherRootResult).
LONG ResolveTarget(HKEY key, LPCSTR subKey, LONG otherRootResult, Base* base, std::string* path) {
    LONG r = Resolve(key, base);
    if (r != ERROR_SUCCESS) return r;
    if (base->kind == BaseKind::kOtherRoot) return otherRootResult;
    return JoinPath(base->path, subKey, path);
}

LONG OpenKeyCommon(HKEY key, LPCSTR subKey, REGSAM access, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::mutex> guard(g_mutex);
    Base base;
    std::string path;
    LONG r = ResolveTarget(key, subKey, ERROR_FILE_NOT_FOUND, &base, &path);
    if (r != ERROR_SUCCESS) return r;
    Hive hive;
    if (!path.empty() || base.kind == BaseKind::kOpenKey) {
        if ((r = ReadHive(&hive)) != ERROR_SUCCESS) return r;
        if (!KeyExists(hive, path)) return path == base.path ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    }
    return AddOpenKey(SpelledKeyPath(hive, path), access, result);
}

}  // namespace
}  // namespace registry

using namespace registry;

LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    return OpenKeyCommon(hKey, lpSubKey, samDesired, phkResult);
}

LONG WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return OpenKeyCommon(hKey, lpSubKey, KEY_ALL_ACCESS, phkResult);
}

LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                            const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::lock_guard<std::mutex> guard(g_mutex);
    Base base;
    std::string path;
    LONG r = ResolveTarget(hKey, lpSubKey, ERROR_ACCESS_DENIED, &base, &path);
    if (r != ERROR_SUCCESS) return r;
    if (!HasFreeSlot()) return ERROR_OUTOFMEMORY;

    bool created = false;
    std::string spelled;
    r = ModifyHive([&](Hive* hive, bool* changed) -> LONG {
        if (!KeyExists(*hive, base.path)) return ERROR_KEY_DELETED;
        spelled = SpelledKeyPath(*hive, path);
        if (!path.empty()) created = *changed = CreateKey(hive, spelled);
        return ERROR_SUCCESS;
    });
    if (r != ERROR_SUCCESS) return r;
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return AddOpenKey(spelled, samDesired, phkResult);
}

LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData) {
    if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(g_mutex);
    Base base;
    LONG r = Resolve(hKey, &base);
    if (r != ERROR_SUCCESS) return r;
    if (base.kind == BaseKind::kOtherRoot) return ERROR_FILE_NOT_FOUND;
    if (!(base.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    Hive hive;
    if ((r = ReadHive(&hive)) != ERROR_SUCCESS) return r;
    if (!KeyExists(hive, base.path)) return ERROR_KEY_DELETED;
    const HiveValue* value = FindValue(hive, base.path, lpValueName ? lpValueName : "");
    if (!value) {
        if (lpType) *lpType = REG_NONE;
        return ERROR_FILE_NOT_FOUND;
    }
    if (lpType) *lpType = value->type;
    DWORD size = DWORD(value->data.size());
    if (lpData) {
        if (*lpcbData < size) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        if (size) memcpy(lpData, value->data.data(), size);
    }
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
}

LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    std::string_view name = lpValueName ? lpValueName : "";
    if ((!lpData && cbData) || name.size() > kMaxValueNameLength || name.find_first_of("\r\n") != std::string_view::npos)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(g_mutex);
    Base base;
    LONG r = Resolve(hKey, &base);
    if (r != ERROR_SUCCESS) return r;
    if (base.kind == BaseKind::kOtherRoot || !(base.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return ModifyHive([&](Hive* hive, bool* changed) -> LONG {
        if (!KeyExists(*hive, base.path)) return ERROR_KEY_DELETED;
        SetValue(hive, base.path, name, dwType, lpData, cbData);
        *changed = true;
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    std::string_view name = lpValueName ? lpValueName : "";
    std::lock_guard<std::mutex> guard(g_mutex);
    Base base;
    LONG r = Resolve(hKey, &base);
    if (r != ERROR_SUCCESS) return r;
    if (base.kind == BaseKind::kOtherRoot || !(base.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return ModifyHive([&](Hive* hive, bool* changed) -> LONG {
        if (!KeyExists(*hive, base.path)) return ERROR_KEY_DELETED;
        *changed = DeleteValue(hive, base.path, name);
        return *changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(g_mutex);
    Base base;
    LONG r = Resolve(hKey, &base);
    if (r != ERROR_SUCCESS) return r;
    if (base.kind == BaseKind::kOtherRoot) return ERROR_ACCESS_DENIED;
    std::string path;
    if ((r = JoinPath(base.path, lpSubKey, &path)) != ERROR_SUCCESS) return r;
    if (path.empty()) return ERROR_ACCESS_DENIED;
    return ModifyHive([&](Hive* hive, bool* changed) -> LONG {
        if (!KeyExists(*hive, path)) return ERROR_FILE_NOT_FOUND;
        // As on the NT family: a key with sub-keys is not deleted.
        if (KeyHasSubkeys(*hive, path)) return ERROR_ACCESS_DENIED;
        DeleteKey(hive, SpelledKeyPath(*hive, path));
        *changed = true;
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegFlushKey(HKEY hKey) {
    std::lock_guard<std::mutex> guard(g_mutex);
    Base base;
    return Resolve(hKey, &base);
}

LONG WINAPI RegCloseKey(HKEY hKey) {
    std::lock_guard<std::mutex> guard(g_mutex);
    Base base;
    LONG r = Resolve(hKey, &base);
    if (r != ERROR_SUCCESS || base.kind != BaseKind::kOpenKey) return r;
    OpenKey& key = g_keys[(reinterpret_cast<uintptr_t>(hKey) & 0xFFF) - 1];
    key.used = false;
    key.path.clear();
    return ERROR_SUCCESS;
}

namespace registry {

void CloseAllKeys() {
    std::lock_guard<std::mutex> guard(g_mutex);
    for (OpenKey& key : g_keys) key = OpenKey{};
}

int OpenKeyCount() {
    std::lock_guard<std::mutex> guard(g_mutex);
    int n = 0;
    for (const OpenKey& key : g_keys) n += key.used;
    return n;
}

}  // namespace registry
