// Platform-internal view of the registry calls' handle table, for the
// testing hooks.
#pragma once

namespace registry {

// Forgets every open key; their handles become invalid.
void CloseAllKeys();
int OpenKeyCount();

}  // namespace registry
