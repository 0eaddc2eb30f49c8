// What the user hands the program: files by name (the hive, its lock,
// captures) and text for messages. See platform_internal.h.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kernel/platform_internal.h"

namespace platform {

namespace {

const char* NotRegular(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder, not a file";
    if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is a device, not a regular file";
}

// The length of the UTF-8 character at s[0] when it is a printable one
// (not a C1 control), else 0.
size_t PrintableUtf8(const unsigned char* s, size_t n) {
    size_t len = s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : 2;
    if (s[0] < 0xC2 || s[0] > 0xF4 || n < len) return 0;
    for (size_t i = 1; i < len; ++i)
        if ((s[i] & 0xC0) != 0x80) return 0;
    if (s[0] == 0xC2 && s[1] < 0xA0) return 0;                            // C1 controls
    if ((s[0] == 0xE0 && s[1] < 0xA0) || (s[0] == 0xF0 && s[1] < 0x90)) return 0;  // overlong
    if ((s[0] == 0xED && s[1] >= 0xA0) || (s[0] == 0xF4 && s[1] >= 0x90)) return 0;  // surrogates, past U+10FFFF
    return len;
}

}  // namespace

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = s[i];
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(char(c));
            ++i;
            continue;
        }
        if (c >= 0x80) {
            if (size_t len = PrintableUtf8(s + i, text.size() - i)) {
                out.append(text.substr(i, len));
                i += len;
                continue;
            }
        }
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
        }
        ++i;
    }
    return out;
}

std::string FileErrorReason(int err) {
    if (err == ENOTDIR) return "a folder on its path is not a folder";
    if (err == ELOOP) return "it is a loop of symbolic links";
    return strerror(err);
}

int OpenRegularFile(const char* path, int flags, mode_t mode, std::string* why) {
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        *why = NotRegular(st.st_mode);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // Something put there after the look cannot block the open either: a
    // FIFO without its other end fails (ENXIO) or opens at once, and a
    // terminal never becomes ours.
    int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        int err = errno;
        *why = FileErrorReason(err);
        errno = err;
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = NotRegular(st.st_mode);
        close(fd);
        errno = EINVAL;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace platform
