#include "hack_config.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string RightTrim(const std::string& s) {
    size_t end = s.find_last_not_of(" \t\r");
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

bool Continues(const std::string& line) {
    std::string t = line;
    if (!t.empty() && t.back() == '\r') t.pop_back();
    return !t.empty() && t.back() == '\\';
}

bool IsComment(const std::string& line) {
    size_t i = line.find_first_not_of(" \t");
    return i != std::string::npos && (line[i] == '#' || line[i] == '!');
}

// "programs:" at the start of a line, allowing blanks around the name.
bool StartsProgramsValue(const std::string& line, size_t* valueStart) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line.compare(i, 8, "programs") != 0) return false;
    i = line.find_first_not_of(" \t", i + 8);
    if (i == std::string::npos || line[i] != ':') return false;
    *valueStart = i + 1;
    return true;
}

bool IsWordChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// The hack named as a word; a leading "-" marks a disabled entry, not a longer name.
bool NamesHack(const std::string& line, const std::string& hackName) {
    for (size_t at = line.find(hackName); at != std::string::npos; at = line.find(hackName, at + 1)) {
        size_t after = at + hackName.size();
        if (after < line.size() && IsWordChar(line[after])) continue;
        if (at == 0 || !IsWordChar(line[at - 1])) return true;
        if (line[at - 1] == '-' && line.find_first_not_of(" \t") == at - 1) return true;
    }
    return false;
}

std::string EntryLine(const std::string& entry, const std::string& ending) {
    return "\t\t\t\t" + entry + "\t\t\t\t    " + ending;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes text to path through a temporary file in the same folder.
bool ReplaceFile(const std::string& path, const std::string& text, mode_t mode, std::string* error) {
    std::string tmp = path + ".tmp-XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        *error = "cannot create a temporary file beside " + path + ": " + strerror(errno);
        return false;
    }
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(tmp.c_str());
        *error = "cannot write " + path + ": " + strerror(saved);
        return false;
    }
    std::string dir = path.substr(0, path.find_last_of('/') + 1);
    int dirFd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

}  // namespace

std::string AddProgramEntry(const std::string& text, const std::string& hackName,
                            const std::string& entry, bool* changed) {
    *changed = false;
    std::vector<std::string> lines = SplitLines(text);

    size_t first = lines.size(), valueStart = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!IsComment(lines[i]) && StartsProgramsValue(lines[i], &valueStart)) {
            first = i;
            break;
        }
    }

    std::string out;
    if (first == lines.size()) {
        out = text;
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += "programs:\t\t\t\t\t\t\t\t      \\\n" + EntryLine(entry, "\\n") + "\n";
        *changed = true;
        return out;
    }

    size_t last = first;
    while (last + 1 < lines.size() && Continues(lines[last])) ++last;
    for (size_t i = first; i <= last; ++i) {
        if (NamesHack(i == first ? lines[i].substr(valueStart) : lines[i], hackName)) return text;
    }

    std::string tail = RightTrim(lines[last]);
    if (Continues(tail)) tail.pop_back();  // a continuation at the end of the file
    std::string ending = "\\n";
    if (last == first && RightTrim(tail.substr(valueStart)).empty()) {
        tail = RightTrim(tail) + "\t\t\t\t\t\t\t\t      \\";
    } else {
        // The last entry ends with "\n"; one more "\n" after it moves to the new last line.
        if (tail.size() >= 4 && tail.compare(tail.size() - 4, 4, "\\n\\n") == 0) {
            tail.resize(tail.size() - 2);
            ending += "\\n";
        } else if (tail.size() < 2 || tail.compare(tail.size() - 2, 2, "\\n") != 0) {
            tail += "\t\\n";
        }
        tail += "\\";
    }
    lines[last] = tail;
    lines.insert(lines.begin() + static_cast<long>(last) + 1, EntryLine(entry, ending));

    for (const std::string& line : lines) out += line + "\n";
    *changed = true;
    return out;
}

int InstallProgramEntry(const std::string& path, const std::string& hackName,
                        const std::string& entry, std::string* message) {
    // A symlinked dotfile stays a symlink: the real file is the one replaced.
    std::string target = path;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) target = resolved;

    std::string text;
    mode_t mode = 0644;
    bool existed = false;
    int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        existed = true;
        struct stat st;
        if (fstat(fd, &st) == 0) mode = st.st_mode & 07777;
        char buffer[8192];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                *message = "cannot read " + target + ": " + strerror(errno);
                close(fd);
                return 1;
            }
            if (n == 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        close(fd);
    } else if (errno != ENOENT) {
        *message = "cannot read " + target + ": " + strerror(errno);
        return 1;
    }

    bool changed = false;
    std::string updated = AddProgramEntry(text, hackName, entry, &changed);
    if (!changed) {
        *message = hackName + " is already in the programs list of " + target + "; nothing changed";
        return 0;
    }
    std::string error;
    if (existed && !ReplaceFile(target + ".plonkade-backup", text, mode, &error)) {
        *message = error;
        return 1;
    }
    if (!ReplaceFile(target, updated, mode, &error)) {
        *message = error;
        return 1;
    }
    *message = "added '" + entry + "' to the programs list of " + target +
               (existed ? " (previous file kept as " + target + ".plonkade-backup)" : "");
    return 0;
}
