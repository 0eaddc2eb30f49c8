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

#include <algorithm>
#include <vector>

#include "kernel/platform_internal.h"

namespace registry {
namespace {

// As the kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

// What became of a damaged hive's copy, per file and content.
struct Copy {
    std::string key;   // the file and a hash of its bytes
    std::string name;  // the copy; "" when it could not be made
};

struct FileState {
    bool stopBeforeRename = false;
    int lockPauses = 0;
    std::vector<std::string> said;  // what was reported once
    std::vector<Copy> copies;
};

FileState& State() {
    static FileState state;
    return state;
}

// True the first time `what` is asked about in this process.
bool FirstTime(const std::string& what) {
    std::vector<std::string>& said = State().said;
    if (std::find(said.begin(), said.end(), what) != said.end()) return false;
    said.push_back(what);
    return true;
}

// Maps an errno to a registry result. Permission and memory errors get their own codes; the rest
// take the caller's fallback, so a full disk (ENOSPC) during a write comes back as
// ERROR_CANTWRITE.
LONG ErrnoResult(int err, LONG otherwise) {
    if (err == EACCES || err == EPERM || err == EROFS) return ERROR_ACCESS_DENIED;
    if (err == ENOMEM) return ERROR_NOT_ENOUGH_MEMORY;
    return otherwise;
}

std::string Reason(int err) { return platform::FileErrorReason(err); }

// A path or other text the user gave, for a message.
std::string Shown(const std::string& text) { return platform::Printable(text); }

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

// The file the hive path names, its links followed one at a time, so that
// a dangling link names the file to create and the link itself is never
// replaced. A folder on the way may be a link; the kernel follows those.
bool ResolveLinks(const std::string& path, std::string* file, int* err) {
    std::string current = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        char target[PATH_MAX];
        ssize_t n = readlink(current.c_str(), target, sizeof target);
        if (n < 0) {
            // Not a link (EINVAL), or nothing there: this is the file. A
            // path under a regular file is reported by the read.
            if (errno == EINVAL || errno == ENOENT || errno == ENOTDIR) {
                *file = current;
                return true;
            }
            *err = errno;
            return false;
        }
        if (size_t(n) == sizeof target) {
            *err = ENAMETOOLONG;
            return false;
        }
        std::string next(target, size_t(n));
        current = next[0] == '/' ? next : FolderOf(current) + "/" + next;
    }
    *err = ELOOP;
    return false;
}

// Creates the folder and any missing parents with mode 0700.
bool MakeFolders(const std::string& folder) {
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

struct Loaded {
    enum Kind { kMissing, kRefused, kText } kind = kMissing;
    int err = 0;         // kRefused: the errno behind it
    std::string reason;  // kRefused
    std::string text;    // kText: the file's bytes (empty when too large)
    Hive hive;           // kText: what parsed
    HiveParseResult parse;
};

void Refuse(Loaded* out, int err, std::string reason) {
    out->kind = Loaded::kRefused;
    out->err = err;
    out->reason = std::move(reason);
}

// Reads a regular file whole into out->text, true when it is there to be
// parsed. Anything else (a folder, a FIFO, a device) is refused, and never
// by waiting on it.
bool ReadWholeFile(const std::string& path, Loaded* out) {
    std::string why;
    int fd = platform::OpenRegularFile(path.c_str(), O_RDONLY, 0, &why);
    if (fd < 0) {
        if (errno != ENOENT) Refuse(out, errno, why);
        return false;
    }
    out->kind = Loaded::kText;
    struct stat st;
    size_t size = fstat(fd, &st) == 0 ? size_t(st.st_size) : 0;
    bool tooLarge = size > kMaxHiveBytes;
    if (!tooLarge) out->text.reserve(size);
    char buf[65536];
    while (!tooLarge) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            out->text.clear();
            Refuse(out, err, Reason(err));
            return false;
        }
        if (n == 0) break;
        tooLarge = out->text.size() + size_t(n) > kMaxHiveBytes;
        out->text.append(buf, size_t(n));
    }
    close(fd);
    if (tooLarge) {
        out->text.clear();
        out->parse.isHive = false;
        out->parse.badLineCount = 1;
        out->parse.badLines = {HiveParseError{1, "larger than " + std::to_string(kMaxHiveBytes >> 20) + " MiB"}};
        return false;
    }
    return true;
}

void LoadHive(const std::string& file, Loaded* out) {
    *out = Loaded();
    if (ReadWholeFile(file, out)) out->parse = ParseHive(out->text.data(), out->text.size(), &out->hive);
}

bool Damaged(const Loaded& loaded) { return loaded.kind == Loaded::kText && loaded.parse.badLineCount > 0; }

// Once per process and reason: the hive cannot be read at all.
void ReportUnreadable(const std::string& path, const std::string& reason) {
    if (FirstTime("unreadable\n" + path + "\n" + reason))
        fprintf(stderr, "plonkade: registry hive %s: cannot read it: %s; using an empty hive\n", Shown(path).c_str(),
                reason.c_str());
}

// Every change that does not reach the file says so, once per change.
LONG ReportNotSaved(const std::string& path, const std::string& reason, LONG result) {
    fprintf(stderr, "plonkade: registry hive %s: the change is not saved: %s\n", Shown(path).c_str(), reason.c_str());
    return result;
}

// True when the user may not change the file: no write permission, a
// read-only file system, or no write bit at all (which holds for root
// too, as it does for editors and rm).
bool ReadOnly(const std::string& file) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0) return false;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
    return faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS);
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

// "<file>.bad-<UTC time>", the first free one of "-2" ... "-99" after it;
// try(name) makes the file and sets errno when it cannot.
template <typename Try>
std::string KeepUnderBadName(const std::string& file, Try attempt, int* err) {
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
    std::string base = file + ".bad-" + stamp;
    for (int n = 1; n < 100; ++n) {
        std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        if (attempt(name)) {
            FsyncFolder(FolderOf(file));
            return name;
        }
        *err = errno;
        if (*err != EEXIST) break;
    }
    return std::string();
}

// A copy beside the file of the bytes that were read, unless an earlier
// copy holds the same bytes: a damaged hive is copied once, however many
// processes read it before the next save rewrites it.
std::string KeepCopy(const std::string& file, const std::string& text, int* err) {
    std::string prefix = NameOf(file) + ".bad-";
    if (DIR* dir = opendir(FolderOf(file).c_str())) {
        std::string same;
        while (struct dirent* e = readdir(dir)) {
            struct stat st;
            if (strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0 ||
                fstatat(dirfd(dir), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode) ||
                size_t(st.st_size) != text.size())
                continue;
            Loaded earlier;
            std::string name = FolderOf(file) + "/" + e->d_name;
            if (ReadWholeFile(name, &earlier) && earlier.text == text) {
                same = name;
                break;
            }
        }
        closedir(dir);
        if (!same.empty()) return same;
    }
    return KeepUnderBadName(
        file,
        [&](const std::string& name) {
            int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) return false;
            bool ok = WriteAll(fd, text) && fsync(fd) == 0;
            int saved = errno;
            ok = close(fd) == 0 && ok;
            if (!ok) {
                unlink(name.c_str());
                errno = saved;
            }
            return ok;
        },
        err);
}

// A hive that reads in part: its lines skipped, named once per process
// and content, and a copy of the file kept. The copy's name, or "" when
// none can be made; that is said once too. Only a change (retry) tries
// again after a failure: the disk may have room by then.
std::string KeepDamaged(const std::string& file, const Loaded& loaded, bool retry) {
    std::string key = file + "\n" + std::to_string(std::hash<std::string>()(loaded.text));
    Copy* known = nullptr;
    for (Copy& c : State().copies)
        if (c.key == key) known = &c;
    if (known && (!known->name.empty() || !retry)) return known->name;
    int err = 0;
    std::string copy = KeepCopy(file, loaded.text, &err);
    if (known) {
        // The lines were named when the copy failed; only news is told.
        if (!copy.empty())
            fprintf(stderr, "plonkade: registry hive %s: the file as it was is now kept as %s\n", Shown(file).c_str(),
                    Shown(copy).c_str());
        known->name = copy;
        return copy;
    }
    State().copies.push_back(Copy{key, copy});
    const HiveParseResult& parse = loaded.parse;
    for (const HiveParseError& bad : parse.badLines)
        fprintf(stderr, "plonkade: registry hive %s: line %d: %s; the line is skipped\n", Shown(file).c_str(), bad.line,
                bad.message.c_str());
    std::string listed;
    if (parse.badLineCount > parse.badLines.size())
        listed = " (the first " + std::to_string(parse.badLines.size()) + " are named above)";
    const char* s = parse.badLineCount == 1 ? "" : "s";
    if (copy.empty()) {
        fprintf(stderr,
                "plonkade: registry hive %s: %zu line%s skipped%s, the rest is in use; cannot keep a copy of the file "
                "(%s), so it is not changed\n",
                Shown(file).c_str(), parse.badLineCount, s, listed.c_str(), strerror(err));
    } else {
        fprintf(stderr,
                "plonkade: registry hive %s: %zu line%s skipped%s, the rest is in use; the file as it was is kept as "
                "%s, and the next change writes the hive back without them\n",
                Shown(file).c_str(), parse.badLineCount, s, listed.c_str(), Shown(copy).c_str());
    }
    return copy;
}

// Moves a file that is no hive at all aside and says so once. False when
// it stays in place.
bool KeepAside(const std::string& file, const HiveParseError& bad) {
    int err = 0;
    std::string aside = KeepUnderBadName(
        file, [&](const std::string& name) { return MoveAsideNoReplace(file, name); }, &err);
    if (!aside.empty()) {
        fprintf(stderr, "plonkade: registry hive %s: line %d: %s; kept aside as %s, using an empty hive\n",
                Shown(file).c_str(), bad.line, bad.message.c_str(), Shown(aside).c_str());
        return true;
    }
    if (FirstTime("not moved\n" + file))
        fprintf(stderr,
                "plonkade: registry hive %s: line %d: %s; cannot keep it aside (%s), using an empty hive "
                "and leaving the file as it is\n",
                Shown(file).c_str(), bad.line, bad.message.c_str(), strerror(err));
    return false;
}

// Whether a file that is no hive must stay where it is: the hive path is
// a link to it (a mistyped link to some other file of the user's, most
// likely), or the user may not change it.
enum class Stay { kNo, kLinked, kReadOnly };

Stay MustStay(const std::string& path, const std::string& file) {
    if (path != file) return Stay::kLinked;
    return ReadOnly(file) ? Stay::kReadOnly : Stay::kNo;
}

// Once per process: a file that is no hive and must stay is left alone.
void ReportLeftAlone(Stay stay, const std::string& path, const std::string& file, const HiveParseError& bad) {
    if (!FirstTime("left alone\n" + path)) return;
    if (stay == Stay::kLinked)
        fprintf(stderr,
                "plonkade: registry hive %s: it is a link to %s, which holds no registry text; the link and the file "
                "are left alone, using an empty hive\n",
                Shown(path).c_str(), Shown(file).c_str());
    else
        fprintf(stderr, "plonkade: registry hive %s: line %d: %s; it is read-only, so it is left alone, using an "
                        "empty hive\n",
                Shown(file).c_str(), bad.line, bad.message.c_str());
}

LONG RefuseLeftAlone(Stay stay, const std::string& path, const std::string& file) {
    if (stay == Stay::kLinked)
        return ReportNotSaved(path, "it is a link to " + Shown(file) + ", which holds no registry text", ERROR_ACCESS_DENIED);
    return ReportNotSaved(file, "it is read-only and holds no registry text", ERROR_ACCESS_DENIED);
}

long MonotonicMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// An exclusive flock on "<file>.lock", waited for at most kLockWaitMs, or
// only tried. The lock must be a regular file (or none yet), opened
// without blocking.
class HiveLock {
public:
    HiveLock(const std::string& file, bool wait) : name_(file + ".lock") {
        fd_ = platform::OpenRegularFile(name_.c_str(), O_RDWR | O_CREAT, 0600, &why_);
        if (fd_ < 0) {
            err_ = errno;
            return;
        }
        long deadline = MonotonicMs() + (wait ? kLockWaitMs : 0);
        for (long pauseMs = 1; flock(fd_, LOCK_EX | LOCK_NB) != 0; pauseMs = std::min(pauseMs * 2, 50L)) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK || MonotonicMs() >= deadline) {
                err_ = errno;
                why_ = strerror(err_);
                close(fd_);
                fd_ = -1;
                return;
            }
            ++State().lockPauses;
            struct timespec pause = {0, pauseMs * 1000000};
            nanosleep(&pause, nullptr);
        }
    }
    ~HiveLock() {
        if (fd_ >= 0) close(fd_);
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    bool held() const { return fd_ >= 0; }
    bool busy() const { return err_ == EWOULDBLOCK; }
    std::string failure() const {
        if (busy())
            return "another process has held its lock " + Shown(name_) + " for " +
                   std::to_string(kLockWaitMs / 1000) + " s";
        return "cannot lock " + Shown(name_) + ": " + why_;
    }
    int error() const { return err_; }

private:
    std::string name_;
    std::string why_;
    int fd_ = -1;
    int err_ = 0;
};

// Under the lock: the temporary files of writers that died mid-write.
void RemoveStaleTemporaries(const std::string& file) {
    std::string prefix = NameOf(file) + ".tmp-";
    DIR* dir = opendir(FolderOf(file).c_str());
    if (!dir) return;
    while (struct dirent* e = readdir(dir)) {
        if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) unlinkat(dirfd(dir), e->d_name, 0);
    }
    closedir(dir);
}

// Under the lock: replaces the hive with text, durably. False with the
// reason when it cannot (no reason: the testing stop, a death in silence).
bool WriteHive(const std::string& file, const std::string& text, std::string* reason) {
    if (text.size() > kMaxHiveBytes) {
        *reason = "it would be larger than " + std::to_string(kMaxHiveBytes >> 20) + " MiB";
        return false;
    }
    RemoveStaleTemporaries(file);
    std::string temp = file + ".tmp-" + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *reason = "cannot create " + Shown(temp) + ": " + strerror(errno);
        return false;
    }
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    int err = errno;
    ok = close(fd) == 0 && ok;
    if (ok && State().stopBeforeRename) {
        State().stopBeforeRename = false;
        return false;
    }
    if (!ok) {
        *reason = "cannot write " + Shown(temp) + ": " + strerror(err);
    } else if (rename(temp.c_str(), file.c_str()) != 0) {
        err = errno;
        *reason = "cannot rename " + Shown(temp) + " over it: " + strerror(err);
    } else {
        FsyncFolder(FolderOf(file));
        return true;
    }
    unlink(temp.c_str());
    return false;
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
    *hive = Hive();
    std::string path = HiveFilePath();
    if (path.empty()) {
        ReportUnreadable("(none)", "neither PLONKADE_HIVE, XDG_CONFIG_HOME nor a home folder is known");
        return ERROR_CANTOPEN;
    }
    std::string file;
    int err = 0;
    if (!ResolveLinks(path, &file, &err)) {
        ReportUnreadable(path, Reason(err));
        return ErrnoResult(err, ERROR_CANTOPEN);
    }
    Loaded loaded;
    LoadHive(file, &loaded);
    if (loaded.kind == Loaded::kText && !loaded.parse.isHive) {
        if (Stay stay = MustStay(path, file); stay != Stay::kNo) {
            ReportLeftAlone(stay, path, file, loaded.parse.badLines[0]);
        } else {
            // Look again under the lock before moving anything: a writer
            // may have just replaced the file. A reader never waits: with
            // the lock held elsewhere the file stays for now. A lock file
            // that cannot be made at all stops every writer of ours too,
            // so the move is safe then.
            HiveLock lock(file, false);
            if (lock.held()) LoadHive(file, &loaded);
            if (loaded.kind == Loaded::kText && !loaded.parse.isHive) {
                if (!lock.busy()) {
                    KeepAside(file, loaded.parse.badLines[0]);
                } else if (FirstTime("not moved\n" + file)) {
                    const HiveParseError& bad = loaded.parse.badLines[0];
                    fprintf(stderr,
                            "plonkade: registry hive %s: line %d: %s; another process holds its lock, so it is left "
                            "in place; using an empty hive\n",
                            Shown(file).c_str(), bad.line, bad.message.c_str());
                }
            }
        }
    }
    if (loaded.kind == Loaded::kRefused) {
        ReportUnreadable(file, loaded.reason);
        return ErrnoResult(loaded.err, ERROR_CANTREAD);
    }
    if (Damaged(loaded) && loaded.parse.isHive) KeepDamaged(file, loaded, false);
    *hive = std::move(loaded.hive);
    return ERROR_SUCCESS;
}

LONG ModifyHive(const std::function<LONG(Hive* hive, bool* changed)>& change) {
    std::string path = HiveFilePath();
    if (path.empty())
        return ReportNotSaved("(none)", "neither PLONKADE_HIVE, XDG_CONFIG_HOME nor a home folder is known",
                              ERROR_CANTOPEN);
    std::string file;
    int err = 0;
    if (!ResolveLinks(path, &file, &err)) return ReportNotSaved(path, Reason(err), ErrnoResult(err, ERROR_CANTOPEN));
    if (path != file) {
        // Before the lock, so that a link to some other file leaves no lock
        // file beside it; looked at again under the lock.
        Loaded before;
        LoadHive(file, &before);
        if (before.kind == Loaded::kText && !before.parse.isHive) return RefuseLeftAlone(Stay::kLinked, path, file);
    }
    std::string folder = FolderOf(file);
    if (!MakeFolders(folder)) {
        err = errno;
        return ReportNotSaved(file, "cannot create the folder " + Shown(folder) + ": " + Reason(err),
                              ErrnoResult(err, ERROR_CANTWRITE));
    }
    HiveLock lock(file, true);
    if (!lock.held()) return ReportNotSaved(file, lock.failure(), ErrnoResult(lock.error(), ERROR_CANTWRITE));

    Loaded loaded;
    LoadHive(file, &loaded);
    if (loaded.kind == Loaded::kRefused)
        return ReportNotSaved(file, loaded.reason, ErrnoResult(loaded.err, ERROR_CANTREAD));
    if (Damaged(loaded) && !loaded.parse.isHive) {
        if (Stay stay = MustStay(path, file); stay != Stay::kNo) return RefuseLeftAlone(stay, path, file);
        if (!KeepAside(file, loaded.parse.badLines[0]))
            return ReportNotSaved(file, "it is no hive and cannot be kept aside", ERROR_REGISTRY_CORRUPT);
    } else if (Damaged(loaded) && KeepDamaged(file, loaded, true).empty()) {
        return ReportNotSaved(file, "it does not read whole and cannot be copied", ERROR_REGISTRY_CORRUPT);
    }
    bool changed = false;
    LONG result = change(&loaded.hive, &changed);
    if (result != ERROR_SUCCESS || !changed) return result;
    if (loaded.kind == Loaded::kText && loaded.parse.isHive && ReadOnly(file))
        return ReportNotSaved(file, Shown(file) + " is read-only", ERROR_ACCESS_DENIED);
    std::string failure;
    if (WriteHive(file, FormatHive(loaded.hive), &failure)) return ERROR_SUCCESS;
    return failure.empty() ? ERROR_CANTWRITE : ReportNotSaved(file, failure, ERROR_CANTWRITE);
}

void StopNextWriteBeforeRename(bool stop) { State().stopBeforeRename = stop; }

void ResetHiveFileState() { State() = FileState(); }

int LockPauses() { return State().lockPauses; }

}  // namespace registry
