// LoadLibraryA and friends over the built-in module table.
//
// Module names compare without case, with ".dll" assumed when the name has
// no extension (a trailing dot means "no extension"). A name with a path in
// it is refused: the platform never reaches for the file system. A module
// handle is the address of its table entry's descriptor; GetModuleHandleA
// takes no reference, LoadLibraryA takes one, FreeLibrary gives one back
// and the handle is dead at zero. The program's own module is a fixed
// handle that no FreeLibrary can release.
#include <string.h>

#include <string>

#include "kernel/root.h"
#include "modules/modules.h"

namespace modules {

void RegisterProviders();

namespace {

// The program's own module; its address is its handle.
struct ProgramModule {
    int unused;
} g_program;

State& S() {
    State& s = platform::root().modules;
    if (!s.initialised) {
        s.initialised = true;
        RegisterProviders();
    }
    return s;
}

std::string Normalise(const char* name) {
    std::string n;
    for (const char* p = name; *p; ++p) n += (char)((*p >= 'a' && *p <= 'z') ? *p - 'a' + 'A' : *p);
    if (!n.empty() && n.back() == '.') n.pop_back();
    else if (n.find('.') == std::string::npos) n += ".DLL";
    return n;
}

LoadedModule* FindByName(const char* name) {
    if (!name || !*name || strchr(name, '/') || strchr(name, '\\') || strchr(name, ':')) return nullptr;
    std::string n = Normalise(name);
    for (auto& m : S().modules)
        if (Normalise(m.desc->name) == n) return &m;
    return nullptr;
}

LoadedModule* FindByHandle(HMODULE h) {
    for (auto& m : S().modules)
        if ((HMODULE)m.desc == h) return &m;
    return nullptr;
}

bool Present(const LoadedModule& m) { return !m.desc->present || m.desc->present(); }

int PreloadRefs(const LoadedModule& m) { return m.desc->preloaded && Present(m) ? 1 : 0; }

}  // namespace

void RegisterBuiltinModule(const ModuleDesc* desc) {
    State& s = platform::root().modules;
    s.initialised = true;
    for (auto& m : s.modules)
        if (Normalise(m.desc->name) == Normalise(desc->name)) {
            m = LoadedModule{desc, 0};
            return;
        }
    s.modules.push_back(LoadedModule{desc, 0});
}

}  // namespace modules

using namespace modules;

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    if (!name) return (HMODULE)&g_program;
    LoadedModule* m = FindByName(name);
    if (!m || !Present(*m) || m->refs + PreloadRefs(*m) == 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return (HMODULE)m->desc;
}

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
    LoadedModule* m = FindByName(name);
    if (!m || !Present(*m)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ++m->refs;
    return (HMODULE)m->desc;
}

BOOL WINAPI FreeLibrary(HMODULE h) {
    if (h == (HMODULE)&g_program) return TRUE;
    LoadedModule* m = FindByHandle(h);
    if (!m || m->refs == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    --m->refs;
    return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE h, LPCSTR name) {
    LoadedModule* m = h ? FindByHandle(h) : nullptr;
    if (!m || m->refs + PreloadRefs(*m) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (name && !IS_INTRESOURCE(name))
        for (size_t i = 0; i < m->desc->exportCount; ++i)
            if (strcmp(m->desc->exports[i].name, name) == 0) return m->desc->exports[i].proc;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}
