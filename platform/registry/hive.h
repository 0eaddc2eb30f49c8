// The per-user hive in memory, and its text form.
//
// The text form is the registry editor's export format, so a person can
// read and edit the file:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Control Panel\Desktop]
//   "ScreenSaveUsePassword"=dword:00000001
//   "Name"="text with \"quotes\" and \\ backslashes"
//   "Blob"=hex:00,01,02,\   (a long hex line goes on below)
//     03,04
//   "Other"=hex(7):61,00,00
//   @="the key's default value"
//
// The model keeps the file's shape, not just its data: every section in
// file order with its own spelling, and inside a section every value line,
// comment line and blank line in order. Formatting a parsed hive gives the
// file back (up to trailing blanks on a line and where long hex lines
// wrap), so a save after a hand edit keeps the edit's other keys, values
// and comments. Sections of other roots are kept and ignored.
//
// Names compare with ASCII case folding and keep the spelling they were
// first given. Invariants after parsing: one section per key and one value
// per name in a key; a repeated section is merged into the first and a
// repeated value replaces the earlier one in its place, as an import
// would do. A key exists when it has a section or any section lies below
// it, as an import would create it; the writer always adds sections for the
// ancestors of a key it creates, so deleting a leaf never takes a parent
// with it.
//
// Parsing is a pure function over a byte buffer (it is fuzzed), linear in
// the buffer's size, and as lenient as the registry editor's import: a
// UTF-8 or UTF-16LE byte-order mark (UTF-16LE text is read as such), CR,
// LF and CRLF line ends in any mix, and a first line of "REGEDIT4" or
// "Windows Registry Editor Version 5.00" in any case with blanks around it
// (blank lines before it too). Formatting always writes REGEDIT4 in UTF-8
// with LF line ends. Every line that parses is kept and every line that
// does not is skipped and named: one stray line must not cost the settings
// and the password beside it. A first line that is no header is such a
// line (a key or comment line in its place is still read). The values
// under a key line that does not parse are skipped too, since their key
// is unknown; they never land in the key above. Formatting a salvaged hive
// gives a file without the skipped lines. Only a text with neither a
// header nor a line that reads as a key of a registry root (HKEY_...) or a
// value is not a hive at all and yields nothing: that is some other file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

namespace registry {

struct HiveValue {
    std::string name;  // "" is the key's default value, written "@"
    uint32_t type;
    std::vector<uint8_t> data;
};

// One line inside a section: a value, or a comment/blank line kept as text.
struct HiveEntry {
    bool isValue;
    std::string text;  // comment text as written ("" for a blank line)
    HiveValue value;
};

struct HiveKey {
    std::string path;  // full path as written, root included
    std::vector<HiveEntry> entries;
};

struct Hive {
    std::vector<std::string> preamble;  // comment/blank lines before the first section
    std::vector<HiveKey> keys;
};

struct HiveParseError {
    int line;  // 1-based
    std::string message;
};

// How many skipped lines a parse lists; the rest are only counted.
constexpr size_t kMaxListedBadLines = 10;

struct HiveParseResult {
    bool isHive = true;                    // false: not registry text at all, and the hive is empty
    std::vector<HiveParseError> badLines;  // why it is not a hive, or the first skipped lines
    size_t badLineCount = 0;               // every skipped line
};

HiveParseResult ParseHive(const char* data, size_t size, Hive* out);
std::string FormatHive(const Hive& hive);

// True when a and b are equal under ASCII case folding.
bool NamesEqual(std::string_view a, std::string_view b);

// Paths below are relative to HKEY_CURRENT_USER ("" is the root itself),
// backslash-separated, with no empty component.
bool KeyExists(const Hive& hive, std::string_view path);
bool KeyHasSubkeys(const Hive& hive, std::string_view path);
// The key's path with the spelling the hive already uses for each existing
// component; components the hive lacks keep the given spelling.
std::string SpelledKeyPath(const Hive& hive, std::string_view path);
// Adds sections, spelled as the hive spells them, for the key and each
// ancestor that has none. True when the key itself was new.
bool CreateKey(Hive* hive, std::string_view path);
// Removes the key's section (the caller checked it has no subkeys); its
// ancestors are given sections of their own first so they stay.
void DeleteKey(Hive* hive, std::string_view path);

// The value, or null.
const HiveValue* FindValue(const Hive& hive, std::string_view path, std::string_view name);
// The key must exist. An existing value keeps its place and spelling.
void SetValue(Hive* hive, std::string_view path, std::string_view name, uint32_t type, const uint8_t* data,
              size_t size);
bool DeleteValue(Hive* hive, std::string_view path, std::string_view name);

}  // namespace registry
