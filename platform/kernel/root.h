// The platform's one root. Every piece of state the stand-in keeps for the
// process (kernel values, the display, windows and messages, modules) hangs
// off this record, so that TestResetPlatform can throw all of it away and
// the next call starts as a fresh process would. Subsystems written by
// others keep their own state and register a reset hook (AddResetHook).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "display/display_state.h"
#include "kernel/kernel_state.h"
#include "modules/module_state.h"
#include "user/user_state.h"

namespace platform {

struct Root {
    KernelState kernel;
    display::State display;
    user::State user;
    modules::State modules;
};

Root& root();

// Closes the display, runs the reset hooks and rebuilds the root.
void ResetRoot();

// Called by ResetRoot, after the root is rebuilt, in registration order.
// Register from code that is sure to be linked (not a lone static
// initializer: a static library drops objects nothing refers to).
void AddResetHook(void (*hook)());

}  // namespace platform
