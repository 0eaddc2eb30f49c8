// The modules' share of the platform root: each registered module's
// reference count in this run, and what the password check remembers.
#pragma once

#include <vector>

namespace modules {

struct ModuleDesc;

struct LoadedModule {
    const ModuleDesc* desc;
    int refs;  // LoadLibraryA calls not yet freed, +1 while preloaded
};

struct State {
    bool initialised = false;
    std::vector<LoadedModule> modules;
    // PASSWORD.CPL: wrong passwords since the last right one (the failure delay).
    unsigned wrongPasswordsInARow = 0;
};

}  // namespace modules
