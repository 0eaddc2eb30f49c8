// Testing hooks for the registry: reset between tests, and a crash in the
// middle of a hive write. The system's code never includes this.
#pragma once

#include <string>

namespace registry_testing {

// Closes every open key (their handles become invalid) and clears the
// hooks below and what the hive reported once. The hive file is left
// alone; tests own it.
void ResetRegistry();

// The next hive write stops after the temporary file is written and
// synced, before the rename, as if the process died there; the call that
// made it returns ERROR_CANTWRITE.
void StopNextHiveWriteBeforeRename();

int OpenRegistryKeyCount();

// The hive file the calls use now, from the environment.
std::string HivePath();

// How many times this process paused for another process's hive lock
// since the last reset: readers never do.
int HiveLockPauses();

}  // namespace registry_testing
