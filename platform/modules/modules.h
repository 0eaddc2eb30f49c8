// The built-in modules: the only libraries LoadLibraryA, GetModuleHandleA,
// GetProcAddress and FreeLibrary ever know. Nothing is loaded from the file
// system, so no library can be planted beside the program.
//
// A module is registered by name ("PASSWORD.CPL"; ".dll" is assumed when a
// name has no extension) with its exports (entry names compare with case).
// Registration happens when the table is first used, from the provider list
// in builtin_modules.cpp: add one line there for a new module. (A static
// initializer in a file nothing else refers to would be dropped by the
// linker from the static library.)
//
// `present` (may be null: always present) says whether the module exists
// in this run; `preloaded` modules count as already loaded by the process,
// so GetModuleHandleA finds them without a LoadLibraryA.
#pragma once

#include <stddef.h>
#include <windows.h>

namespace modules {

struct Export {
    const char* name;
    FARPROC proc;
};

struct ModuleDesc {
    const char* name;
    const Export* exports;
    size_t exportCount;
    bool (*present)();
    bool preloaded;
};

// Adds (or replaces, by name) a module. The desc and its exports must live
// for the whole process.
void RegisterBuiltinModule(const ModuleDesc* desc);

// The providers: each registers its module(s).
void RegisterImm32Module();
void RegisterPasswordCplModule();
void RegisterMprModule();

}  // namespace modules
