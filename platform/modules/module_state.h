// The module table's share of the platform root: each registered module's
// reference count in this run.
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
};

}  // namespace modules
