// The hive on disk: where it lives, how it is read, and how a change is
// made safely while other processes may be changing it too.
//
// Path: PLONKADE_HIVE, else $XDG_CONFIG_HOME/plonkade/user.reg, else
// ~/.config/plonkade/user.reg, looked up on every call. A symlinked hive
// is resolved once per call, link by link, to the file it names; that file
// is read, locked and replaced, and the link stays a link, even when it
// dangles (the write then creates the file it points to). A missing file
// is an empty hive.
//
// Only a regular file is read, and only a regular file is taken as the
// lock. A folder, a FIFO or a device named as the hive, a file the user
// may not read, a path under a regular file and a loop of links are
// reported once per process with the path and the reason, read as an empty
// hive, and never moved; a change to them fails. Files are opened without
// blocking, so a FIFO cannot hang the caller.
//
// Readers never wait for the lock: every write replaces the file by
// rename, so a reader sees the old hive or the new one, never half of
// either (only a reader about to move a file that is no hive aside tries
// the lock, and leaves the file in place when it is held). Every change runs under an exclusive flock on "<hive>.lock"
// beside the hive and re-reads the file under it, so two processes
// changing different keys at once keep both changes. A change waits for
// the lock kLockWaitMs at most; then it fails. A write goes to
// "<hive>.tmp-<pid>" (mode 0600), is fsynced, renamed over the hive, and
// the folder is fsynced; folders the hive needs are created 0700.
// Temporary files left by a crash are removed by the next writer, which
// holds the lock and so knows no one else is writing. A hive the user may
// not write (no permission, a read-only file system, or no write bit at
// all) is never replaced: the change fails. Every change that does not
// reach the file says why in one line.
//
// A hive with lines that do not parse is read without them: each is named
// (path and line) once per process, a copy of the file as it was is kept
// as "<hive>.bad-<UTC time>" (once: a copy with the same bytes is reused),
// and the next change writes the hive back without them; without a copy
// the file is not changed (ERROR_REGISTRY_CORRUPT), and that too is said
// once per process (a change tries the copy again). A file that is not
// registry text at all is moved aside to such a name instead (when the
// lock is free: under it, after re-reading, so a good file that replaced
// it in the meantime is never moved), reported in one line with its path
// and line, and read as empty; if it cannot be moved aside, it is not
// overwritten either. Such a file is not moved when the hive path is a
// link to it (most likely a mistyped link to another file of the user's)
// or when it is read-only: it is reported once, read as empty, and a
// change fails. Every path in a message is shown with its control
// characters escaped, so a message is one line.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "registry/hive.h"

namespace registry {

// Larger files are not a hive anyone wrote by hand or through the calls.
constexpr size_t kMaxHiveBytes = 64u << 20;
// How long a change waits for another process's lock before it gives up.
constexpr long kLockWaitMs = 3000;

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

// Testing: forgets what was reported once and which copies were kept.
void ResetHiveFileState();

// Testing: how many times a caller paused for another process's lock.
int LockPauses();

}  // namespace registry
