// Testing hooks for the registry; see registry_testing.h.
#include "testing/registry_testing.h"

#include "registry/hive_file.h"
#include "registry/registry_api.h"

namespace registry_testing {

void ResetRegistry() {
    registry::CloseAllKeys();
    registry::StopNextWriteBeforeRename(false);
    registry::ResetHiveFileState();
}

void StopNextHiveWriteBeforeRename() { registry::StopNextWriteBeforeRename(true); }

int OpenRegistryKeyCount() { return registry::OpenKeyCount(); }

std::string HivePath() { return registry::HiveFilePath(); }

int HiveLockPauses() { return registry::LockPauses(); }

}  // namespace registry_testing
