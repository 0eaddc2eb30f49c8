// The root record and its reset. The root is built on first use and lives
// until the process ends; ResetRoot shuts the display (which closes windows
// the backend holds) before it drops the rest.
#include "kernel/root.h"

#include <memory>

#include "display/backend.h"

namespace platform {

namespace {
std::unique_ptr<Root>& Slot() {
    static std::unique_ptr<Root> slot;
    return slot;
}
std::vector<void (*)()>& Hooks() {
    static std::vector<void (*)()> hooks;
    return hooks;
}
}  // namespace

Root& root() {
    auto& slot = Slot();
    if (!slot) slot = std::make_unique<Root>();
    return *slot;
}

void ResetRoot() {
    display::Shutdown();
    Slot() = std::make_unique<Root>();
    for (auto hook : Hooks()) hook();
}

void AddResetHook(void (*hook)()) {
    for (auto h : Hooks())
        if (h == hook) return;
    Hooks().push_back(hook);
}

}  // namespace platform
