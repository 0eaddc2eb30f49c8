#include "hack_config.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace {

// A final newline yields no empty last line: "a\n" gives one line, "a\n\nb" gives three.
// AddProgramEntry relies on this when it ends every line with a newline again.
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

// Only a carriage return is looked past; a backslash followed by blanks does not continue the
// line.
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
    // Only blanks may stand between name and colon, so "programsX:" is not taken for the list.
    if (i == std::string::npos || line[i] != ':') return false;
    *valueStart = i + 1;
    return true;
}

bool IsWordChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// The hack named as a word; a leading "-" marks a disabled entry, not a longer name.
bool NamesHack(const std::string& line, const std::string& hackName) {
    // For the name "foo", "foo-gl" is a longer word and the search moves on, while "/usr/bin/foo
    // --root" matches because a slash is no word character.
    for (size_t at = line.find(hackName); at != std::string::npos; at = line.find(hackName, at + 1)) {
        size_t after = at + hackName.size();
        if (after < line.size() && IsWordChar(line[after])) continue;
        if (at == 0 || !IsWordChar(line[at - 1])) return true;
        // The dash must be the first non-blank character: "  -foo" matches, "my-foo" does not.
        if (line[at - 1] == '-' && line.find_first_not_of(" \t") == at - 1) return true;
    }
    return false;
}

bool EndsWith(const std::string& s, const char* tail) {
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The entries in a piece of the programs value: the non-blank pieces
// between its "\n" escapes.
int CountEntries(const std::string& value) {
    int count = 0;
    size_t start = 0;
    for (;;) {
        size_t end = value.find("\\n", start);
        std::string piece = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (piece.find_first_not_of(" \t") != std::string::npos) ++count;
        if (end == std::string::npos) return count;
        start = end + 2;
    }
}

std::string EntryLine(const std::string& entry, const std::string& ending) {
    return "\t\t\t\t" + entry + "\t\t\t\t    " + ending;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so each round continues from what is done.
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes text to path through a temporary file in the same folder.
bool ReplaceFile(const std::string& path, const std::string& text, mode_t mode, std::string* error) {
    // rename works only within one filesystem, hence the same folder. mkstemp fills in the X's in
    // place, so tmp then holds the real name.
    std::string tmp = path + ".tmp-XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        *error = "cannot create a temporary file beside " + path + ": " + strerror(errno);
        return false;
    }
    // mkstemp gives access to the owner alone, so the wanted mode is set here. The data is flushed
    // before the rename, so that a crash does not leave the name on a half-written file.
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    // Kept because close and unlink can overwrite errno before the message is built.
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
    // Without a slash, npos + 1 wraps to 0 and dir is empty, meaning the current folder. Flushing
    // the folder makes the rename itself durable; the new file is already in place, so a failure
    // here is not reported.
    std::string dir = path.substr(0, path.find_last_of('/') + 1);
    int dirFd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

// The line the "programs:" value starts on (lines.size() when there is
// none), and where on it the value starts.
size_t FindProgramsValue(const std::vector<std::string>& lines, size_t* valueStart) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (!IsComment(lines[i]) && StartsProgramsValue(lines[i], valueStart)) return i;
    return lines.size();
}

}  // namespace

std::string AddProgramEntry(const std::string& text, const std::string& hackName,
                            const std::string& entry, bool* changed) {
    *changed = false;
    std::vector<std::string> lines = SplitLines(text);

    size_t valueStart = 0;
    const size_t first = FindProgramsValue(lines, &valueStart);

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

std::string RemoveProgramEntry(const std::string& text, const std::string& hackName, int* removed) {
    *removed = 0;
    std::vector<std::string> lines = SplitLines(text);
    size_t valueStart = 0;
    const size_t first = FindProgramsValue(lines, &valueStart);
    if (first == lines.size()) return text;
    size_t last = first;
    while (last + 1 < lines.size() && Continues(lines[last])) ++last;

    // A line's part of the value, without its continuation.
    auto content = [&](size_t k) {
        std::string part = RightTrim(k == first ? lines[k].substr(valueStart) : lines[k]);
        if (Continues(part)) part.pop_back();
        return RightTrim(part);
    };
    auto endsAnEntry = [&](size_t k) { return content(k).find("\\n") != std::string::npos; };

    // From the end, so that the indices before a removed entry stay valid.
    // An entry may go on over continuation lines until its "\n".
    std::vector<int> removedIndices;
    for (size_t i = last + 1; i-- > first;) {
        if (!NamesHack(i == first ? lines[i].substr(valueStart) : lines[i], hackName)) continue;
        size_t start = i, end = i;
        while (start > first && !endsAnEntry(start - 1) && !(start - 1 == first && content(first).empty())) --start;
        while (end < last && !endsAnEntry(end)) ++end;
        std::string entry;
        for (size_t k = start; k <= end; ++k) entry += content(k);
        // Lines that hold other hacks too are not the install's: left alone.
        if (CountEntries(entry) != 1 || !(EndsWith(entry, "\\n") || end == last)) {
            i = start;
            continue;
        }

        // The entry's position in the list, as "selected:" counts it.
        std::string before;
        for (size_t k = first; k < start; ++k) before += content(k);
        removedIndices.push_back(CountEntries(before));

        if (start == first) {
            lines[first] = RightTrim(lines[first].substr(0, valueStart)) + (Continues(lines[end]) ? "\t\\" : "");
            lines.erase(lines.begin() + static_cast<long>(first) + 1, lines.begin() + static_cast<long>(end) + 1);
            last -= end - first;
        } else {
            lines.erase(lines.begin() + static_cast<long>(start), lines.begin() + static_cast<long>(end) + 1);
            if (end == last) {
                // The install's inverse: the line before ends the list again
                // as it did, with its own "\n" (and the blank entry after it,
                // if there was one).
                std::string& previous = lines[start - 1];
                previous = RightTrim(previous);
                if (Continues(previous)) previous.pop_back();
                previous = RightTrim(previous);
                if (EndsWith(entry, "\\n\\n")) previous += "\\n";
                last = start - 1;
            } else {
                last -= end - start + 1;
            }
        }
        i = start;
        ++*removed;
    }
    if (*removed == 0) return text;

    // "selected:" keeps naming the hack it named.
    for (std::string& line : lines) {
        if (IsComment(line)) continue;
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.compare(i, 8, "selected") != 0) continue;
        size_t colon = line.find_first_not_of(" \t", i + 8);
        if (colon == std::string::npos || line[colon] != ':') continue;
        size_t digits = line.find_first_not_of(" \t", colon + 1);
        size_t end = digits == std::string::npos ? std::string::npos : line.find_first_not_of("0123456789", digits);
        if (digits == std::string::npos || end == digits) continue;
        if (end == std::string::npos) end = line.size();
        int selected = atoi(line.substr(digits, end - digits).c_str()), shift = 0;
        for (int gone : removedIndices)
            if (gone < selected) ++shift;
        if (shift) line = line.substr(0, digits) + std::to_string(selected - shift) + line.substr(end);
    }

    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() || text.back() == '\n' ? "\n" : "");
    return out;
}

namespace {

// Reads the file at path (following a symlink), applies edit to its text,
// and replaces it when edit says it changed, keeping the text before as
// "<file>.plonkade-backup". *target is the file edited; *existed whether
// it was there.
int EditFile(const std::string& path, const std::function<std::string(const std::string&, bool*)>& edit,
             std::string* target, bool* existed, bool* changed, std::string* message) {
    // A symlinked dotfile stays a symlink: the real file is the one replaced.
    *target = path;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) *target = resolved;

    std::string text;
    mode_t mode = 0644;
    *existed = false;
    int fd = open(target->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        *existed = true;
        struct stat st;
        if (fstat(fd, &st) == 0) mode = st.st_mode & 07777;
        char buffer[8192];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                *message = "cannot read " + *target + ": " + strerror(errno);
                close(fd);
                return 1;
            }
            if (n == 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        close(fd);
    } else if (errno != ENOENT) {
        *message = "cannot read " + *target + ": " + strerror(errno);
        return 1;
    }

    *changed = false;
    std::string updated = edit(text, changed);
    if (!*changed) return 0;
    std::string error;
    if (*existed && !ReplaceFile(*target + ".plonkade-backup", text, mode, &error)) {
        *message = error;
        return 1;
    }
    if (!ReplaceFile(*target, updated, mode, &error)) {
        *message = error;
        return 1;
    }
    return 0;
}

}  // namespace

int InstallProgramEntry(const std::string& path, const std::string& hackName,
                        const std::string& entry, std::string* message) {
    std::string target;
    bool existed = false, changed = false;
    auto add = [&](const std::string& text, bool* c) { return AddProgramEntry(text, hackName, entry, c); };
    if (EditFile(path, add, &target, &existed, &changed, message) != 0) return 1;
    if (!changed) {
        *message = hackName + " is already in the programs list of " + target + "; nothing changed";
        return 0;
    }
    *message = "added '" + entry + "' to the programs list of " + target +
               (existed ? " (previous file kept as " + target + ".plonkade-backup)" : "");
    return 0;
}

int UninstallProgramEntry(const std::string& path, const std::string& hackName, std::string* message) {
    std::string target;
    bool existed = false, changed = false;
    int removed = 0;
    auto remove = [&](const std::string& text, bool* c) {
        std::string out = RemoveProgramEntry(text, hackName, &removed);
        *c = removed > 0;
        return out;
    };
    if (EditFile(path, remove, &target, &existed, &changed, message) != 0) return 1;
    if (!existed) {
        *message = "there is no " + target + "; nothing changed";
    } else if (!changed) {
        *message = hackName + " is not in the programs list of " + target + "; nothing changed";
    } else {
        *message = "took " + hackName + " out of the programs list of " + target + " (" +
                   (removed == 1 ? std::string("1 entry") : std::to_string(removed) + " entries") +
                   "; previous file kept as " + target + ".plonkade-backup)";
    }
    return 0;
}
