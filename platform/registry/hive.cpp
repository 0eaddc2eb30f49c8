// The hive's text form and the operations on the model; see hive.h.
#include "registry/hive.h"

#include <stdio.h>
#include <string.h>

#include <unordered_map>

namespace registry {
namespace {

// Turns REGEDIT4 text into an ordered model of sections and entries, edits that model in place and
// writes it back with its comments, blank lines and foreign sections. ParseHive pulls lines
// through one LineReader, which ParseValueLine also advances for continued hex data. Lookups and
// edits take a path relative to HKEY_CURRENT_USER and match it through RelativePath, so sections
// under another root are carried along but not found. The model is made of plain vectors, so an
// index or pointer into it holds only until the next insertion or removal.
constexpr std::string_view kRoot = "HKEY_CURRENT_USER";
constexpr uint32_t kTypeString = 1;  // REG_SZ
constexpr uint32_t kTypeBinary = 3;  // REG_BINARY
constexpr uint32_t kTypeDword = 4;   // REG_DWORD
constexpr size_t kWrapColumn = 76;   // where the registry editor wraps hex lines

// Only A to Z change, whatever the locale: other bytes compare exactly, and folding keeps a name's
// length, which SpelledKeyPath relies on.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view TrimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsSpace(s[i])) ++i;
    return s.substr(i);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Fold(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Parses 1..maxDigits hex digits making up all of s.
bool ParseHexNumber(std::string_view s, size_t maxDigits, uint32_t* out) {
    // Callers pass a limit of 2 or 8 digits, so the shifts below cannot push bits out of the
    // 32-bit result. On failure *out stays untouched.
    if (s.empty() || s.size() > maxDigits) return false;
    uint32_t v = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0) return false;
        v = v << 4 | uint32_t(d);
    }
    *out = v;
    return true;
}

bool StartsWithFolded(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && NamesEqual(s.substr(0, prefix.size()), prefix);
}

// The path below HKEY_CURRENT_USER of a section, or false for another root.
bool RelativePath(std::string_view full, std::string_view* rel) {
    // Without a backslash the search gives npos and substr takes the whole text, so the bare root
    // yields an empty relative path. "HKEY_CURRENT_USER\A\B" yields "A\B".
    size_t slash = full.find('\\');
    if (!NamesEqual(full.substr(0, slash), kRoot)) return false;
    *rel = slash == std::string_view::npos ? std::string_view() : full.substr(slash + 1);
    return true;
}

bool IsAtOrBelow(std::string_view rel, std::string_view path) {
    if (path.empty()) return true;
    if (rel.size() < path.size() || !NamesEqual(rel.substr(0, path.size()), path)) return false;
    // The match must end at a path separator: "Software\Foo\X" is below "Software\Foo", but
    // "Software\Foobar" is not, because a 'b' follows the common part.
    return rel.size() == path.size() || rel[path.size()] == '\\';
}

// Finds only a section that is written out. A key that exists merely because a deeper section
// names it gives -1, and the empty path finds the root's own section.
int FindKeyIndex(const Hive& hive, std::string_view path) {
    for (size_t i = 0; i < hive.keys.size(); ++i) {
        std::string_view rel;
        if (RelativePath(hive.keys[i].path, &rel) && NamesEqual(rel, path)) return int(i);
    }
    return -1;
}

// Hashing and equality under ASCII case folding, over views, so the parse
// indexes names without copying them.
struct FoldedHash {
    size_t operator()(std::string_view s) const {
        uint64_t h = 14695981039346656037ull;  // FNV-1a
        for (char c : s) h = (h ^ uint8_t(Fold(c))) * 1099511628211ull;
        return size_t(h);
    }
};

struct FoldedEqual {
    bool operator()(std::string_view a, std::string_view b) const { return NamesEqual(a, b); }
};

using NameIndex = std::unordered_map<std::string_view, size_t, FoldedHash, FoldedEqual>;

// One value per name in a key: a later value replaces the earlier one in
// its place. Run once per key after the whole file is read, so that a key
// met many times costs its own lines only.
void MergeRepeatedValues(HiveKey* key) {
    std::vector<HiveEntry>& entries = key->entries;
    size_t values = 0;
    for (const HiveEntry& e : entries) values += e.isValue;
    if (values < 2) return;
    // Few values, as nearly every key has: compare them pairwise.
    constexpr size_t kPairwise = 8;
    std::vector<bool> dropped(entries.size(), false);
    bool any = false;
    // Sized by this key alone: clearing one map shared by all keys would
    // cost the largest key's size for every key after it.
    NameIndex index;
    if (values > kPairwise) index.reserve(values);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].isValue) continue;
        size_t first = i;
        if (values <= kPairwise) {
            for (size_t j = 0; j < i; ++j) {
                if (entries[j].isValue && !dropped[j] && NamesEqual(entries[j].value.name, entries[i].value.name)) {
                    first = j;
                    break;
                }
            }
        } else {
            first = index.try_emplace(entries[i].value.name, i).first->second;
        }
        if (first == i) continue;
        entries[first].value.type = entries[i].value.type;
        entries[first].value.data = std::move(entries[i].value.data);
        dropped[i] = any = true;
    }
    if (!any) return;
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (dropped[i]) continue;
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.resize(kept);
}

// Splits text into lines at CR, LF or CRLF, in any mix, dropping
// trailing blanks.
struct LineReader {
    const char* p;
    const char* end;
    int line = 0;

    bool Next(std::string_view* out) {
        if (p >= end) return false;
        const char* start = p;
        while (p < end && *p != '\n' && *p != '\r') ++p;
        const char* stop = p;
        if (p < end) p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
        while (stop > start && IsSpace(stop[-1])) --stop;
        *out = std::string_view(start, size_t(stop - start));
        ++line;
        return true;
    }
};

void AppendUtf8(std::string* out, uint32_t c) {
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | c >> 6));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(char(0xE0 | c >> 12));
        out->push_back(char(0x80 | (c >> 6 & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xF0 | c >> 18));
        out->push_back(char(0x80 | (c >> 12 & 0x3F)));
        out->push_back(char(0x80 | (c >> 6 & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

// UTF-16LE text (after its byte-order mark) as UTF-8. A unit that is no
// character (a lone surrogate, an odd last byte) becomes a NUL, so the
// line holding it is skipped as not text rather than read as something
// else.
std::string Utf16LeToUtf8(const char* data, size_t size) {
    std::string out;
    out.reserve(size / 2 + size / 8);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(data);
    size_t i = 0;
    for (; i + 1 < size; i += 2) {
        uint32_t c = uint32_t(b[i]) | uint32_t(b[i + 1]) << 8;
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < size) {
            uint32_t low = uint32_t(b[i + 2]) | uint32_t(b[i + 3]) << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(&out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        AppendUtf8(&out, c >= 0xD800 && c < 0xE000 ? 0 : c);
    }
    if (i < size) out.push_back(0);
    return out;
}

// The first line as the registry editor takes it: either export format's
// header, in any case, blanks around it ignored.
bool IsHeader(std::string_view line) {
    line = TrimLeft(line);
    return NamesEqual(line, "REGEDIT4") || NamesEqual(line, "Windows Registry Editor Version 5.00");
}

// A key line of one of the registry's roots: with a value, what tells
// registry text from any other text that happens to have a line in
// brackets (an INI file's section, say).
bool IsRegistryRoot(std::string_view path) { return StartsWithFolded(path, "HKEY_"); }

// Reads a quoted name or string starting at s[*i] == '"'; \\ and \" are
// the only escapes.
bool ParseQuoted(std::string_view s, size_t* i, std::string* out, std::string* error) {
    out->clear();
    // On success *i ends just past the closing quote, where the caller goes on to check what
    // follows. On failure it is left unchanged.
    for (size_t k = *i + 1; k < s.size(); ++k) {
        char c = s[k];
        if (c == '"') {
            *i = k + 1;
            return true;
        }
        if (c == '\\') {
            if (k + 1 >= s.size() || (s[k + 1] != '\\' && s[k + 1] != '"')) {
                *error = "unknown escape in a quoted name or string (only \\\\ and \\\" are allowed)";
                return false;
            }
            c = s[++k];
        }
        out->push_back(c);
    }
    *error = "unterminated quoted name or string";
    return false;
}

bool ParseHexList(std::string_view list, std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    list = TrimLeft(list);
    // Empty data is valid, so "hex:" with nothing behind it gives a value of zero bytes. Past this
    // point each comma demands a byte after it: "01,,02" and "01," both fail.
    if (list.empty()) return true;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        std::string_view item = TrimLeft(list.substr(start, comma == std::string_view::npos ? comma : comma - start));
        while (!item.empty() && IsSpace(item.back())) item.remove_suffix(1);
        uint32_t byte;
        if (!ParseHexNumber(item, 2, &byte)) {
            *error = item.empty() ? "missing byte in hex data (truncated line?)" : "bad byte in hex data";
            return false;
        }
        out->push_back(uint8_t(byte));
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

// Parses the value line `line` (whose continuation lines the reader
// supplies) into value.
bool ParseValueLine(std::string_view line, LineReader* reader, HiveValue* value, std::string* error) {
    size_t i = 0;
    while (i < line.size() && IsSpace(line[i])) ++i;
    if (line[i] == '@') {
        value->name.clear();
        ++i;
    } else if (!ParseQuoted(line, &i, &value->name, error)) {
        return false;
    }
    while (i < line.size() && IsSpace(line[i])) ++i;
    if (i >= line.size() || line[i] != '=') {
        *error = "expected '=' after the value name";
        return false;
    }
    std::string_view data = TrimLeft(line.substr(i + 1));

    if (!data.empty() && data[0] == '"') {
        size_t k = 0;
        std::string text;
        if (!ParseQuoted(data, &k, &text, error)) return false;
        if (k != data.size()) {
            *error = "unexpected text after a string value";
            return false;
        }
        value->type = kTypeString;
        value->data.assign(text.begin(), text.end());
        value->data.push_back(0);
        return true;
    }
    if (StartsWithFolded(data, "dword:")) {
        uint32_t v;
        if (!ParseHexNumber(data.substr(6), 8, &v)) {
            *error = "a dword value needs 1 to 8 hex digits";
            return false;
        }
        value->type = kTypeDword;
        value->data = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return true;
    }
    if (StartsWithFolded(data, "hex")) {
        std::string_view rest = data.substr(3);
        value->type = kTypeBinary;
        if (!rest.empty() && rest[0] == '(') {
            size_t close = rest.find(')');
            if (close == std::string_view::npos || !ParseHexNumber(rest.substr(1, close - 1), 8, &value->type)) {
                *error = "bad type in hex(N): N is 1 to 8 hex digits";
                return false;
            }
            rest = rest.substr(close + 1);
        }
        if (rest.empty() || rest[0] != ':') {
            *error = "expected ':' after hex";
            return false;
        }
        rest = rest.substr(1);
        std::string joined;
        while (!rest.empty() && rest.back() == '\\') {
            joined.append(rest.substr(0, rest.size() - 1));
            // A line that cannot go on hex data (a key line after a cut)
            // is left to be read as what it is.
            LineReader ahead = *reader;
            std::string_view next;
            if (!ahead.Next(&next)) {
                *error = "hex data continues past the end of the file (truncated?)";
                return false;
            }
            next = TrimLeft(next);
            if (next.empty() || HexDigit(next[0]) < 0) {
                *error = "hex data continues onto a line that is not hex (truncated?)";
                return false;
            }
            *reader = ahead;
            rest = next;
        }
        joined.append(rest);
        return ParseHexList(joined, &value->data, error);
    }
    *error = data == "-" ? "value deletions (=-) do not belong in a hive"
                         : "unknown value data (expected \"text\", dword:, hex: or hex(N):)";
    return false;
}

bool ValidKeyPath(std::string_view path) {
    if (path.empty()) return false;
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('\\', start);
        size_t end = slash == std::string_view::npos ? path.size() : slash;
        // Rejects an empty component wherever it stands: a leading backslash, two in a row, or one
        // at the end, where start equals the path's size.
        if (end == start) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// Decides whether string data can be written in quotes and read back byte for byte. It needs
// exactly one NUL, at the end, and no line break, since a quoted string cannot span lines. The
// bytes 41 00 become "A", while a lone 41 has no NUL and is written as hex(1):41.
bool PlainString(const HiveValue& v) {
    if (v.data.empty() || v.data.back() != 0) return false;
    for (size_t i = 0; i + 1 < v.data.size(); ++i) {
        uint8_t c = v.data[i];
        if (c == 0 || c == '\n' || c == '\r') return false;
    }
    return true;
}

void AppendQuoted(std::string* out, const char* s, size_t n) {
    out->push_back('"');
    for (size_t i = 0; i < n; ++i) {
        if (s[i] == '"' || s[i] == '\\') out->push_back('\\');
        out->push_back(s[i]);
    }
    out->push_back('"');
}

void AppendValue(std::string* out, const HiveValue& v) {
    size_t lineStart = out->size();
    if (v.name.empty()) {
        out->push_back('@');
    } else {
        AppendQuoted(out, v.name.data(), v.name.size());
    }
    out->push_back('=');
    char buf[32];
    if (v.type == kTypeString && PlainString(v)) {
        AppendQuoted(out, reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1);
    } else if (v.type == kTypeDword && v.data.size() == 4) {
        uint32_t d = uint32_t(v.data[0]) | uint32_t(v.data[1]) << 8 | uint32_t(v.data[2]) << 16 |
                     uint32_t(v.data[3]) << 24;
        snprintf(buf, sizeof buf, "dword:%08x", d);
        out->append(buf);
    } else {
        if (v.type == kTypeBinary) {
            out->append("hex:");
        } else {
            snprintf(buf, sizeof buf, "hex(%x):", v.type);
            out->append(buf);
        }
        static const char kDigits[] = "0123456789abcdef";
        for (size_t i = 0; i < v.data.size(); ++i) {
            out->push_back(kDigits[v.data[i] >> 4]);
            out->push_back(kDigits[v.data[i] & 15]);
            if (i + 1 == v.data.size()) break;
            out->push_back(',');
            if (out->size() - lineStart > kWrapColumn) {
                out->append("\\\n  ");
                lineStart = out->size() - 2;
            }
        }
    }
    out->push_back('\n');
}

HiveEntry BlankEntry() { return HiveEntry{false, std::string(), HiveValue{}}; }

// Makes sure whatever precedes a new section ends with a blank line.
void SeparateBefore(Hive* hive, size_t index) {
    // The text before position index is the previous section's entries, or the preamble when the
    // new section comes first.
    std::vector<HiveEntry>* entries = index > 0 ? &hive->keys[index - 1].entries : nullptr;
    if (entries) {
        if (entries->empty() || entries->back().isValue || !entries->back().text.empty())
            entries->push_back(BlankEntry());
    } else if (hive->preamble.empty() || !hive->preamble.back().empty()) {
        hive->preamble.emplace_back();
    }
}

// Index of the key's section, adding one (for the key only) if missing.
// New sections go after their parent's subtree, so the file stays grouped.
size_t EnsureSection(Hive* hive, std::string_view path) {
    int found = FindKeyIndex(*hive, path);
    if (found >= 0) return size_t(found);
    // The root's own section goes to the front. Other keys go to the end unless the scan below
    // finds a section at or under their parent.
    size_t index = path.empty() ? 0 : hive->keys.size();
    size_t slash = path.rfind('\\');
    if (slash != std::string_view::npos) {
        std::string_view parent = path.substr(0, slash);
        // Scanning backwards finds the end of the parent's subtree. With sections A, A\B and C, a
        // new A\D gets index 2, between A\B and C.
        for (size_t i = hive->keys.size(); i-- > 0;) {
            std::string_view rel;
            if (RelativePath(hive->keys[i].path, &rel) && IsAtOrBelow(rel, parent)) {
                index = i + 1;
                break;
            }
        }
    }
    // This adds only blank lines, not sections, so index is still right for the insert below.
    SeparateBefore(hive, index);
    HiveKey key;
    key.path = std::string(kRoot);
    if (!path.empty()) key.path.append("\\").append(path);
    // The blank entry separates the new section from the one after it; SetValue puts values above
    // it.
    key.entries.push_back(BlankEntry());
    hive->keys.insert(hive->keys.begin() + ptrdiff_t(index), std::move(key));
    return index;
}

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

HiveParseResult ParseHive(const char* data, size_t size, Hive* out) {
    *out = Hive();
    HiveParseResult result;
    std::string decoded;
    if (size >= 2 && memcmp(data, "\xFF\xFE", 2) == 0) {
        decoded = Utf16LeToUtf8(data + 2, size - 2);
        data = decoded.data();
        size = decoded.size();
    } else if (size >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        size -= 3;
    }
    LineReader reader{data, data + size};
    std::string_view line;
    do {
        if (!reader.Next(&line)) return result;  // nothing but blanks: an empty hive
    } while (TrimLeft(line).empty());
    int lastSkipped = 0;
    auto skip = [&](int lineNumber, std::string message) {
        if (lineNumber == lastSkipped) return;  // a first line that is no header, nor a key
        lastSkipped = lineNumber;
        if (result.badLines.size() < kMaxListedBadLines)
            result.badLines.push_back(HiveParseError{lineNumber, std::move(message)});
        ++result.badLineCount;
    };
    // A damaged header costs only itself; a key or comment line in its
    // place is read as what it is.
    const int headerLine = reader.line;
    const bool header = IsHeader(line);
    bool pending = false;
    if (!header) {
        skip(headerLine, "the first line is not the REGEDIT4 header");
        pending = TrimLeft(line)[0] == '[' || TrimLeft(line)[0] == ';';
    }
    bool registryText = header;  // a header, a key of a registry root, or a value

    // Paths are views into the text; a key met again is found here.
    NameIndex sections;
    sections.reserve(size / 256);  // about what an export holds, so few rehashes
    HiveKey* current = nullptr;
    bool orphaned = false;  // under a key line that did not parse
    std::string message;
    while (pending || reader.Next(&line)) {
        int lineNumber = pending ? headerLine : reader.line;
        pending = false;
        if (memchr(line.data(), 0, line.size())) {
            skip(lineNumber, "NUL byte in the line (not text)");
            continue;
        }
        std::string_view body = TrimLeft(line);
        if (body.empty() || body[0] == ';') {
            HiveEntry entry = BlankEntry();
            entry.text = body.empty() ? std::string() : std::string(line);
            HiveKey* into = current ? current : out->keys.empty() ? nullptr : &out->keys.back();
            if (into) {
                into->entries.push_back(std::move(entry));
            } else {
                out->preamble.push_back(std::move(entry.text));
            }
            continue;
        }
        if (body[0] == '[') {
            bool closed = body.size() >= 2 && body.back() == ']';
            std::string_view path = closed ? body.substr(1, body.size() - 2) : std::string_view();
            const char* bad = nullptr;
            if (!closed) {
                bad = "a key line must end with ']'";
            } else if (!path.empty() && path[0] == '-') {
                bad = "key deletions ([-...]) do not belong in a hive";
            } else if (!ValidKeyPath(path)) {
                bad = "empty key name in the key path";
            }
            if (bad) {
                skip(lineNumber, std::string(bad) + "; the values below it are skipped too");
                current = nullptr;
                orphaned = true;
                continue;
            }
            auto [it, added] = sections.try_emplace(path, out->keys.size());
            if (added) out->keys.push_back(HiveKey{std::string(path), {}});
            current = &out->keys[it->second];
            orphaned = false;
            registryText = registryText || IsRegistryRoot(path);
            continue;
        }
        if (body[0] != '"' && body[0] != '@') {
            skip(lineNumber, "not a key, a value or a comment");
            continue;
        }
        HiveEntry entry{true, std::string(), HiveValue{}};
        bool parsed = ParseValueLine(line, &reader, &entry.value, &message);
        if (!current) {
            skip(lineNumber, orphaned ? "a value under a key line that could not be read" : "a value before the first key");
            continue;
        }
        if (!parsed) {
            skip(lineNumber, message);
            continue;
        }
        current->entries.push_back(std::move(entry));
        registryText = true;
    }
    if (!registryText) {
        *out = Hive();
        result.isHive = false;
        result.badLineCount = 1;
        result.badLines.assign(1, HiveParseError{headerLine, "not registry text (no REGEDIT4 header, and no line "
                                                             "reads as a registry key or value)"});
        return result;
    }
    for (HiveKey& key : out->keys) MergeRepeatedValues(&key);
    return result;
}

// Lines end in a plain '\n' and no byte order mark is written, whatever the parsed file used.
// Entries go out in model order, so comments stay beside their values.
std::string FormatHive(const Hive& hive) {
    std::string out = "REGEDIT4\n";
    for (const std::string& line : hive.preamble) out.append(line).push_back('\n');
    for (const HiveKey& key : hive.keys) {
        out.append("[").append(key.path).append("]\n");
        for (const HiveEntry& entry : key.entries) {
            if (entry.isValue) {
                AppendValue(&out, entry.value);
            } else {
                out.append(entry.text).push_back('\n');
            }
        }
    }
    return out;
}

// A key needs no section of its own: "[HKEY_CURRENT_USER\A\B]" alone makes A exist too. The root
// exists even in an empty hive.
bool KeyExists(const Hive& hive, std::string_view path) {
    if (path.empty()) return true;
    for (const HiveKey& key : hive.keys) {
        std::string_view rel;
        if (RelativePath(key.path, &rel) && IsAtOrBelow(rel, path)) return true;
    }
    return false;
}

bool KeyHasSubkeys(const Hive& hive, std::string_view path) {
    for (const HiveKey& key : hive.keys) {
        std::string_view rel;
        // The length test rules out the key's own section, which IsAtOrBelow would accept.
        if (RelativePath(key.path, &rel) && rel.size() > path.size() && IsAtOrBelow(rel, path)) return true;
    }
    return false;
}

// Rewrites each leading part of the path to the spelling of the first section at or below it;
// parts without a match stay as given. If the hive holds "Control Panel\Desktop", then "control
// panel\DESKTOP\New" becomes "Control Panel\Desktop\New".
std::string SpelledKeyPath(const Hive& hive, std::string_view path) {
    std::string spelled(path);
    size_t end = 0;
    while (end < spelled.size()) {
        size_t slash = spelled.find('\\', end);
        end = slash == std::string::npos ? spelled.size() : slash;
        std::string_view prefix(spelled.data(), end);
        for (const HiveKey& key : hive.keys) {
            std::string_view rel;
            if (RelativePath(key.path, &rel) && IsAtOrBelow(rel, prefix)) {
                // Both sides have the same length, so the later backslashes do not move and end
                // stays valid.
                spelled.replace(0, end, rel.substr(0, end));
                break;
            }
        }
        ++end;
    }
    return spelled;
}

bool CreateKey(Hive* hive, std::string_view requested) {
    if (requested.empty()) return false;
    // Must be asked before the loop adds sections, since afterwards the key would exist in any
    // case.
    bool isNew = !KeyExists(*hive, requested);
    std::string spelled = SpelledKeyPath(*hive, requested);
    std::string_view path = spelled;
    // Creates each ancestor before its child, so every new section finds its parent to be placed
    // after: "A\B" ensures "A" (end 1), then "A\B" (end 3), and stops at 4.
    for (size_t end = 0; end <= path.size();) {
        size_t slash = path.find('\\', end);
        end = slash == std::string_view::npos ? path.size() : slash;
        EnsureSection(hive, path.substr(0, end));
        ++end;
    }
    return isNew;
}

// Erases just this key's own section, with its values and comments. Sections below it stay, and
// through them KeyExists would still report the key.
void DeleteKey(Hive* hive, std::string_view path) {
    size_t slash = path.rfind('\\');
    // The parent may exist only because this section names it. Writing it out first keeps it from
    // vanishing together with the child.
    if (slash != std::string_view::npos) CreateKey(hive, path.substr(0, slash));
    int index = FindKeyIndex(*hive, path);
    if (index >= 0) hive->keys.erase(hive->keys.begin() + index);
}

// Null covers both a missing value and a key without a section of its own. The empty name finds
// the '@' value, and the pointer leads into the hive, so copy what is needed before changing it.
const HiveValue* FindValue(const Hive& hive, std::string_view path, std::string_view name) {
    int index = FindKeyIndex(hive, path);
    if (index < 0) return nullptr;
    for (const HiveEntry& entry : hive.keys[size_t(index)].entries)
        if (entry.isValue && NamesEqual(entry.value.name, name)) return &entry.value;
    return nullptr;
}

void SetValue(Hive* hive, std::string_view path, std::string_view name, uint32_t type, const uint8_t* data,
              size_t size) {
    // Creates the key's section if needed, but not those of its ancestors; CreateKey is what
    // writes out the full chain.
    std::vector<HiveEntry>& entries = hive->keys[EnsureSection(hive, path)].entries;
    for (HiveEntry& entry : entries) {
        if (entry.isValue && NamesEqual(entry.value.name, name)) {
            // Replacing in place keeps the stored spelling of the name and its position among the
            // comments.
            entry.value.type = type;
            entry.value.data.assign(data, data + size);
            return;
        }
    }
    // After the last value; in a key without values, before its trailing
    // blank lines, so comments under the key line stay above.
    size_t at = entries.size();
    while (at > 0 && !entries[at - 1].isValue && entries[at - 1].text.empty()) --at;
    // A value found here overrides the position computed above. In a fresh section, whose one
    // entry is a blank line, none is found and the value goes in at 0, above that line.
    for (size_t i = entries.size(); i-- > 0;) {
        if (entries[i].isValue) {
            at = i + 1;
            break;
        }
    }
    HiveEntry entry{true, std::string(), HiveValue{std::string(name), type, std::vector<uint8_t>(data, data + size)}};
    entries.insert(entries.begin() + ptrdiff_t(at), std::move(entry));
}

// Removes one entry and leaves the section standing, even without values, so the key still exists.
// One match is enough, because ParseHive and SetValue keep names unique within a section.
bool DeleteValue(Hive* hive, std::string_view path, std::string_view name) {
    int index = FindKeyIndex(*hive, path);
    if (index < 0) return false;
    std::vector<HiveEntry>& entries = hive->keys[size_t(index)].entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].isValue && NamesEqual(entries[i].value.name, name)) {
            entries.erase(entries.begin() + ptrdiff_t(i));
            return true;
        }
    }
    return false;
}

}  // namespace registry
