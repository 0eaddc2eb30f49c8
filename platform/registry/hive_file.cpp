// The hive on disk; see hive_file.h for the design.
#include "registry/hive_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace registry {
namespace {

// Larger files are not a hive anyone wrote by hand or through the calls.
constexpr size_t kMaxHiveBytes = 64u << 20;

// One-shot test switch: WriteHive clears it when it fires, so just one write is cut short.
bool g_stopBeforeRename = false;

// Maps an errno to a registry result. Permission and memory errors get their own codes; the rest
// take the caller's fallback, so a full disk (ENOSPC) during a write comes back as
// ERROR_CANTWRITE.
LONG ErrnoResult(int err, LONG otherwise) {
    if (err == EACCES || err == EPERM || err == EROFS) return ERROR_ACCESS_DENIED;
    if (err == ENOMEM) return ERROR_NOT_ENOUGH_MEMORY;
    return otherwise;
}

// "user.reg" gives ".", "/user.reg" gives "/", and "/a/user.reg" gives "/a", so the result can
// always be passed to open or opendir.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file the hive path names, following a symlink so that writing
// replaces the target, not the link.
std::string ResolvedHivePath() {
    // The lock, temporary and set-aside names are all built from the resolved path, so a process
    // using the link and one using its target meet on the same lock file. If realpath fails, as
    // for a dangling link, the link's own path is used.
    std::string path = HiveFilePath();
    struct stat st;
    if (!path.empty() && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        if (realpath(path.c_str(), real)) return real;
    }
    return path;
}

// Creates the folder and any missing parents with mode 0700.
bool MakeFolders(const std::string& folder) {
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = folder.rfind('/');
    // Recurses upward until a folder exists, then creates the missing ones on the way back down.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) return false;
    // EEXIST counts as success because another process may create the folder between the stat and
    // the mkdir.
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

enum class FileState { kMissing, kRead, kTooLarge, kError };

// Sets *err only for kMissing and kError. After kTooLarge or kError, out may hold part of the
// file, so use it only on kRead.
FileState ReadWholeFile(const std::string& path, std::string* out, int* err) {
    out->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return (errno == ENOENT || errno == ENOTDIR) ? FileState::kMissing : FileState::kError;
    }
    FileState state = FileState::kRead;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *err = errno;
            state = FileState::kError;
            break;
        }
        if (n == 0) break;
        // Checked before appending, so out never grows past the limit; a file of exactly 64 MiB is
        // still accepted.
        if (out->size() + size_t(n) > kMaxHiveBytes) {
            state = FileState::kTooLarge;
            break;
        }
        out->append(buf, size_t(n));
    }
    close(fd);
    return state;
}

// Reads and parses; kRead with an empty error line means a good hive.
FileState LoadHive(const std::string& path, Hive* hive, HiveParseError* bad, int* err) {
    std::string text;
    bad->line = 0;
    *hive = Hive();
    FileState state = ReadWholeFile(path, &text, err);
    if (state == FileState::kTooLarge) {
        bad->line = 1;
        bad->message = "larger than 64 MiB";
    } else if (state == FileState::kRead && !ParseHive(text.data(), text.size(), hive, bad)) {
        if (bad->line <= 0) bad->line = 1;
    }
    return state == FileState::kTooLarge ? FileState::kRead : state;
}

// Never overwrites an existing file at the new name. On failure errno tells the caller why, and
// EEXIST means the name is taken.
bool MoveAsideNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: a hard link fails on an
    // existing name just the same.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    unlink(from.c_str());
    return true;
}

// Makes a rename in the folder durable. Best effort: failures are not reported, as the rename has
// already happened.
void FsyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Moves a bad hive aside and says so once. False when it stays in place.
bool KeepAside(const std::string& path, const HiveParseError& bad) {
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
    std::string aside = path + ".bad-" + stamp;
    bool moved = false;
    int err = 0;
    // Tries the plain stamped name, then the suffixes "-2" to "-99", for hives set aside within
    // the same second. An error other than a taken name would recur, so it ends the loop.
    for (int n = 1; n < 100 && !moved; ++n) {
        std::string name = n == 1 ? aside : aside + "-" + std::to_string(n);
        moved = MoveAsideNoReplace(path, name);
        err = errno;
        if (moved) aside = name;
        if (!moved && err != EEXIST) break;
    }
    if (moved) {
        FsyncFolder(FolderOf(path));
        fprintf(stderr, "plonkade: registry hive %s: line %d: %s; kept aside as %s, using an empty hive\n",
                path.c_str(), bad.line, bad.message.c_str(), aside.c_str());
        return true;
    }
    // Said once per process: the file stays, and every later read finds it.
    static std::string reported;
    if (reported != path) {
        reported = path;
        fprintf(stderr,
                "plonkade: registry hive %s: line %d: %s; cannot keep it aside (%s), using an empty hive "
                "and leaving the file as it is\n",
                path.c_str(), bad.line, bad.message.c_str(), strerror(err));
    }
    return false;
}

class HiveLock {
public:
    // Blocks until the lock is granted. The lock sits on a separate file because each write
    // replaces the hive by rename, and a lock on the old file would not hold back a process
    // opening the new one.
    explicit HiveLock(const std::string& path) {
        fd_ = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            err_ = errno;
            return;
        }
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                err_ = errno;
                close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~HiveLock() {
        // Closing the descriptor releases the flock. The lock file itself stays for the next user.
        if (fd_ >= 0) close(fd_);
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    bool held() const { return fd_ >= 0; }
    int error() const { return err_; }

private:
    int fd_ = -1;
    int err_ = 0;
};

// Under the lock: the temporary files of writers that died mid-write.
void RemoveStaleTemporaries(const std::string& path) {
    std::string folder = FolderOf(path);
    std::string prefix = NameOf(path) + ".tmp-";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (struct dirent* e = readdir(dir)) {
        // The prefix matches any process id, including this one's: a leftover under our own id
        // would make the O_EXCL open in WriteHive fail.
        if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) unlinkat(dirfd(dir), e->d_name, 0);
    }
    closedir(dir);
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that makes no progress counts as failure, so the loop cannot spin.
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Under the lock: replaces the hive with text, durably.
LONG WriteHive(const std::string& path, const std::string& text) {
    // The same limit as for reading; a larger file would be taken for a bad hive on the next read.
    if (text.size() > kMaxHiveBytes) return ERROR_CANTWRITE;
    RemoveStaleTemporaries(path);
    std::string temp = path + ".tmp-" + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return ErrnoResult(errno, ERROR_CANTWRITE);
    // The data must reach the disk before the rename, or a crash could leave the hive's name on an
    // incomplete file.
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    int err = errno;
    // close comes first in the expression so that it runs even when an earlier step failed.
    ok = close(fd) == 0 && ok;
    // Leaves the temporary file behind on purpose, as a crash would; the next write removes it.
    if (ok && g_stopBeforeRename) {
        g_stopBeforeRename = false;
        return ERROR_CANTWRITE;
    }
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        // Saved before unlink, which may change errno.
        err = errno;
        unlink(temp.c_str());
        return ErrnoResult(err, ERROR_CANTWRITE);
    }
    FsyncFolder(FolderOf(path));
    return ERROR_SUCCESS;
}

}  // namespace

std::string HiveFilePath() {
    const char* hive = getenv("PLONKADE_HIVE");
    if (hive && *hive) return hive;
    const char* config = getenv("XDG_CONFIG_HOME");
    // Relative values are invalid by the base-directory rules and ignored.
    if (config && config[0] == '/') return std::string(config) + "/plonkade/user.reg";
    const char* home = getenv("HOME");
    if (!home || !*home) {
        struct passwd pw, *found = nullptr;
        char buf[4096];
        // A zero return with found still null means the user has no entry. Callers turn the empty
        // path into ERROR_CANTOPEN.
        if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) != 0 || !found) return std::string();
        return std::string(found->pw_dir) + "/.config/plonkade/user.reg";
    }
    return std::string(home) + "/.config/plonkade/user.reg";
}

LONG ReadHive(Hive* hive) {
    std::string path = ResolvedHivePath();
    if (path.empty()) return ERROR_CANTOPEN;
    HiveParseError bad;
    int err = 0;
    FileState state = LoadHive(path, hive, &bad, &err);
    if (state == FileState::kMissing) return ERROR_SUCCESS;
    if (state == FileState::kError) return ErrnoResult(err, ERROR_CANTREAD);
    if (bad.line == 0) return ERROR_SUCCESS;

    // Look again under the lock before moving anything: a writer may have
    // just replaced the file.
    HiveLock lock(path);
    if (lock.held()) {
        // This second result replaces the first: a file since repaired is returned as read, and
        // one since removed gives an empty hive with success.
        state = LoadHive(path, hive, &bad, &err);
        if (state == FileState::kRead && bad.line != 0) KeepAside(path, bad);
    } else {
        KeepAside(path, bad);
    }
    if (state == FileState::kError) return ErrnoResult(err, ERROR_CANTREAD);
    if (bad.line != 0) *hive = Hive();
    return ERROR_SUCCESS;
}

LONG ModifyHive(const std::function<LONG(Hive* hive, bool* changed)>& change) {
    std::string path = ResolvedHivePath();
    if (path.empty()) return ERROR_CANTOPEN;
    // Must precede the lock, whose file lives in this folder.
    if (!MakeFolders(FolderOf(path))) return ErrnoResult(errno, ERROR_CANTWRITE);
    HiveLock lock(path);
    if (!lock.held()) return ErrnoResult(lock.error(), ERROR_CANTWRITE);

    Hive hive;
    HiveParseError bad;
    int err = 0;
    FileState state = LoadHive(path, &hive, &bad, &err);
    if (state == FileState::kError) return ErrnoResult(err, ERROR_CANTREAD);
    if (state == FileState::kRead && bad.line != 0) {
        if (!KeepAside(path, bad)) return ERROR_REGISTRY_CORRUPT;
        hive = Hive();
    }
    bool changed = false;
    // Runs with the lock held, so change must not call ModifyHive: a second flock through a new
    // descriptor would wait for this one forever.
    LONG result = change(&hive, &changed);
    // On failure, or when nothing changed, the in-memory edits are dropped and the file is left
    // untouched.
    if (result != ERROR_SUCCESS || !changed) return result;
    return WriteHive(path, FormatHive(hive));
}

void StopNextWriteBeforeRename(bool stop) { g_stopBeforeRename = stop; }

}  // namespace registry
