// The hive on disk: where it lives, how it is read, and how a change is
// made safely while other processes may be changing it too.
//
// Path: PLONKADE_HIVE, else $XDG_CONFIG_HOME/plonkade/user.reg, else
// ~/.config/plonkade/user.reg, looked up on every call (a symlinked hive is
// followed, so the link stays a link). A missing file is an empty hive.
//
// Readers take no lock: every write replaces the file by rename, so a
// reader sees the old hive or the new one, never half of either. Every
// change runs under an exclusive flock on "<hive>.lock" beside the hive and
// re-reads the file under it, so two processes changing different keys at
// once keep both changes. A write goes to "<hive>.tmp-<pid>" (mode 0600),
// is fsynced, renamed over the hive, and the folder is fsynced; folders the
// hive needs are created 0700. Temporary files left by a crash are removed
// by the next writer, which holds the lock and so knows no one else is
// writing.
//
// A hive that does not parse is moved aside to "<hive>.bad-<UTC time>"
// (under the lock, after re-reading, so a good file that replaced it in the
// meantime is never moved), reported on stderr in one line with its path
// and line, and read as empty. If it cannot be moved aside, it is not
// overwritten either: changes fail with ERROR_REGISTRY_CORRUPT.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "registry/hive.h"

namespace registry {

// Reads the current hive. ERROR_SUCCESS, or the reason it cannot be read.
LONG ReadHive(Hive* hive);

// Applies change to the current hive under the lock. change returns a
// result code and sets *changed when the hive must be written; the write's
// failure becomes the result.
LONG ModifyHive(const std::function<LONG(Hive* hive, bool* changed)>& change);

// The hive file's path as the environment gives it now; "" when neither
// PLONKADE_HIVE, XDG_CONFIG_HOME nor a home folder is known.
std::string HiveFilePath();

// Testing: the next write stops after the temporary file is written and
// synced, as if the process died before the rename.
void StopNextWriteBeforeRename(bool stop);

}  // namespace registry
