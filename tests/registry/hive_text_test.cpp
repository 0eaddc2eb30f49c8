// The hive's text form without the file system: what parses, what is
// skipped and on which line, and that formatting gives the file back.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "registry/hive.h"

namespace {

using namespace std::string_literals;
using registry::Hive;
using registry::HiveParseError;
using registry::HiveValue;

// True when the whole text parses; otherwise *error is the first bad line.
bool Parse(const std::string& text, Hive* hive, HiveParseError* error) {
    registry::HiveParseResult result = registry::ParseHive(text.data(), text.size(), hive);
    if (!result.badLines.empty()) *error = result.badLines[0];
    return result.isHive && result.badLineCount == 0;
}

// A missing value comes back as the two bytes EE EE, not as an empty vector, so a check for an
// empty value cannot pass on a lookup that failed. *type is then left as the caller had it.
std::vector<uint8_t> Data(const Hive& hive, const char* key, const char* name, uint32_t* type = nullptr) {
    const HiveValue* v = registry::FindValue(hive, key, name);
    if (!v) return {0xEE, 0xEE};
    if (type) *type = v->type;
    return v->data;
}

// The text uses the exact layout the formatter produces, comments and blank lines included, so the
// parsed hive has to hold on to those as well as the keys and values. The checks below then read
// single values, since a parser that merely kept the raw lines would pass the byte comparison too.
TEST(HiveText, RegistryEditorExportFormatsBackByteForByte) {
    const std::string text =
        "REGEDIT4\n"
        "\n"
        "; written by hand\n"
        "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
        "\"ScreenSaveUsePassword\"=dword:00000001\n"
        "\"Wallpaper\"=\"C:\\\\Windows\\\\\\\"odd\\\".bmp\"\n"
        "@=\"default\"\n"
        "; a note between values\n"
        "\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
        "  16,17,18,19,1a,1b,1c,1d,1e,1f\n"
        "\"Multi\"=hex(7):61,00,62,00,00\n"
        "\"Qword\"=hex(b):01,00,00,00,00,00,00,00\n"
        "\"Empty\"=hex:\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Elsewhere]\n"
        "\"Kept\"=\"yes\"\n"
        "\n";
    Hive hive;
    HiveParseError error{};
    ASSERT_TRUE(Parse(text, &hive, &error)) << error.line << ": " << error.message;
    EXPECT_EQ(registry::FormatHive(hive), text);

    uint32_t type = 0;
    // The path leaves out HKEY_CURRENT_USER, and path and name differ in case from the file.
    // dword:00000001 is stored low byte first, hence 1, 0, 0, 0.
    EXPECT_EQ(Data(hive, "control panel\\DESKTOP", "screensaveusepassword", &type), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(type, 4u);
    // Undoing the file's escapes turns each doubled backslash into one and \" into a plain quote.
    // The stored data also ends in a zero byte that the quoted form does not show.
    std::string wallpaper = "C:\\Windows\\\"odd\".bmp";
    std::vector<uint8_t> expected(wallpaper.begin(), wallpaper.end());
    expected.push_back(0);
    EXPECT_EQ(Data(hive, "Control Panel\\Desktop", "Wallpaper", &type), expected);
    EXPECT_EQ(type, 1u);
    // The empty name finds the @ line, which is how the file writes a key's default value.
    EXPECT_EQ(Data(hive, "Control Panel\\Desktop", "", &type), (std::vector<uint8_t>{'d', 'e', 'f', 'a', 'u', 'l', 't', 0}));
    // 22 bytes, 00 to 15 in hex, stand before the backslash and 10 more on the continuation line.
    EXPECT_EQ(Data(hive, "Control Panel\\Desktop", "Long").size(), 32u);
    EXPECT_EQ(Data(hive, "Control Panel\\Desktop", "Qword", &type).size(), 8u);
    // The number in hex(N) is itself hexadecimal: hex(b) is type 11.
    EXPECT_EQ(type, 11u);
    EXPECT_TRUE(Data(hive, "Control Panel\\Desktop", "Empty").empty());
    EXPECT_FALSE(registry::KeyExists(hive, "Software"));  // another root's keys are not the user's
}

// Covers a byte order mark, mixed line endings, stray spaces, upper-case keywords and a last line
// without a newline. None of these is what the formatter writes, so the test looks at the parsed
// model and does not compare text.
TEST(HiveText, HandEditsAreReadLeniently) {
    const std::string text =
        "\xEF\xBB\xBFREGEDIT4\r\n"
        "[HKEY_CURRENT_USER\\A]   \r\n"
        "  \"x\" = DWORD:2A\r\n"
        "\"y\"=HEX:0A, B ,\\\r\n"
        "    FF\r\n"
        "[hkey_current_user\\a\\Deep\\Er]\n"
        "[HKEY_CURRENT_USER\\a]\n"
        "\"X\"=\"replaced\"\n"
        "\"z\"=hex(2):41,00";
    Hive hive;
    HiveParseError error{};
    ASSERT_TRUE(Parse(text, &hive, &error)) << error.line << ": " << error.message;
    // Three headers give two keys, because the third differs from the first only in case.
    ASSERT_EQ(hive.keys.size(), 2u) << "a repeated section merges into the first";
    // The later "X" replaces both the type and the data of the earlier dword 2A: eight letters and
    // the terminator.
    EXPECT_EQ(Data(hive, "A", "x"), (std::vector<uint8_t>{'r', 'e', 'p', 'l', 'a', 'c', 'e', 'd', 0}));
    EXPECT_EQ(hive.keys[0].entries[0].value.name, "x") << "the first spelling stays";
    // Spaces around a byte are skipped and one digit is enough, so " B " reads as 0B; FF comes
    // from the continuation line.
    EXPECT_EQ(Data(hive, "A", "y"), (std::vector<uint8_t>{0x0A, 0x0B, 0xFF}));
    EXPECT_EQ(Data(hive, "a", "Z"), (std::vector<uint8_t>{0x41, 0}));
    EXPECT_TRUE(registry::KeyExists(hive, "A\\DEEP")) << "a key below makes its parents exist";
    // Paths match by whole components. A\Dee is a prefix of the stored text a\Deep\Er but names no
    // key on that path.
    EXPECT_FALSE(registry::KeyExists(hive, "A\\Dee"));
    EXPECT_TRUE(registry::KeyHasSubkeys(hive, "a\\deep"));
    EXPECT_FALSE(registry::KeyHasSubkeys(hive, "a\\deep\\er"));
    // The spelling follows the stored path a\Deep\Er, so the first part is "a" although the first
    // section spells it "A". New matches nothing stored and stays as it was given.
    EXPECT_EQ(registry::SpelledKeyPath(hive, "A\\DEEP\\er\\New"), "a\\Deep\\Er\\New");

    Hive empty;
    EXPECT_TRUE(Parse("", &empty, &error)) << "an empty file is an empty hive";
}

// UTF-8 text (characters below U+10000) as UTF-16LE with its byte-order
// mark, as the registry editor saves its version 5 exports.
std::string Utf16Le(const std::string& utf8) {
    std::string out = "\xFF\xFE";
    for (size_t i = 0; i < utf8.size();) {
        unsigned c = uint8_t(utf8[i]);
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
        if (n == 2) c = (c & 0x1F) << 6 | (uint8_t(utf8[i + 1]) & 0x3F);
        if (n == 3) c = (c & 0x0F) << 12 | (uint8_t(utf8[i + 1]) & 0x3F) << 6 | (uint8_t(utf8[i + 2]) & 0x3F);
        out.push_back(char(c & 0xFF));
        out.push_back(char(c >> 8));
        i += n;
    }
    return out;
}

std::string WithLineEnds(std::string text, const char* end) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += end;
        else out.push_back(c);
    }
    return out;
}

const std::string kBody = "[HKEY_CURRENT_USER\\A]\n\"x\"=dword:1\n\"s\"=\"caf\xC3\xA9\"\n";

TEST(HiveText, TheHeaderIsReadAsTheRegistryEditorReadsIt) {
    const std::string v5 = "Windows Registry Editor Version 5.00\n\n" + kBody;
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"REGEDIT4", "REGEDIT4\n" + kBody},
        {"lower case", "regedit4\n" + kBody},
        {"blanks around it and blank lines before it", "\n \t\n  REGEDIT4 \t\n" + kBody},
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBFREGEDIT4\n" + kBody},
        {"CR line ends", WithLineEnds("REGEDIT4\n" + kBody, "\r")},
        {"CRLF line ends", WithLineEnds("REGEDIT4\n" + kBody, "\r\n")},
        {"mixed line ends", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\"x\"=dword:1\n\"s\"=\"caf\xC3\xA9\"\r\n"},
        {"version 5 in UTF-8", v5},
        {"version 5 in UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + v5},
        {"version 5 in upper case", "WINDOWS REGISTRY EDITOR VERSION 5.00\n" + kBody},
        {"version 5 in UTF-16LE, as the registry editor writes it", Utf16Le(WithLineEnds(v5, "\r\n"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hive hive;
        HiveParseError error{};
        ASSERT_TRUE(Parse(c.text, &hive, &error)) << error.line << ": " << error.message;
        EXPECT_EQ(Data(hive, "A", "x"), (std::vector<uint8_t>{1, 0, 0, 0}));
        EXPECT_EQ(Data(hive, "A", "s"), (std::vector<uint8_t>{'c', 'a', 'f', 0xC3, 0xA9, 0}));
        std::string text = registry::FormatHive(hive);
        EXPECT_EQ(text.substr(0, 9), "REGEDIT4\n") << "written back as REGEDIT4, in UTF-8";
        EXPECT_EQ(text.find('\r'), std::string::npos);
    }
}

// What follows a damaged header is read as any other lines, and named by
// the line numbers an editor shows, whatever the line ends.
TEST(HiveText, ADamagedHeaderCostsOnlyItself) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<int> bad;  // the lines named
    };
    const Case cases[] = {
        {"a NUL after it", "REGEDIT4\0\n"s + kBody, {1}},
        {"a bit flipped", "REGEDIU4\n" + kBody, {1}},
        {"a version that is not 5.00", "Windows Registry Editor Version 5.01\n" + kBody, {1}},
        {"none: the key line comes first", kBody, {1}},
        {"a comment first", "; my settings\n" + kBody, {1}},
        {"a key line cut short first, named once", "[HKEY_CURRENT_USER\\B\n" + kBody, {1}},
        {"damaged in UTF-16LE", Utf16Le("REGEDIT\n" + kBody), {1}},
        {"a lone surrogate below it in UTF-16LE", Utf16Le("REGEDI4\r\n" + kBody + "bad\r\n") + "\x00\xD8\r\0\n\0"s,
         {1, 5, 6}},
        {"CR line ends and a bad line", WithLineEnds("REGEDIx4\n" + kBody + "bad\n", "\r"), {1, 5}},
        {"mixed line ends and a bad line", "REGEDIx4\r\n[HKEY_CURRENT_USER\\A]\r\n\r\"x\"=dword:1\nbad\r\"s\"=\"caf\xC3\xA9\"\n",
         {1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hive hive;
        registry::HiveParseResult result = registry::ParseHive(c.text.data(), c.text.size(), &hive);
        EXPECT_TRUE(result.isHive);
        std::vector<int> lines;
        for (const HiveParseError& bad : result.badLines) lines.push_back(bad.line);
        EXPECT_EQ(lines, c.bad);
        ASSERT_FALSE(result.badLines.empty());
        EXPECT_NE(result.badLines[0].message.find("REGEDIT4 header"), std::string::npos) << result.badLines[0].message;
        EXPECT_EQ(Data(hive, "A", "x"), (std::vector<uint8_t>{1, 0, 0, 0}));
        EXPECT_EQ(Data(hive, "A", "s"), (std::vector<uint8_t>{'c', 'a', 'f', 0xC3, 0xA9, 0}));
        Hive back;
        HiveParseError error{};
        EXPECT_TRUE(Parse(registry::FormatHive(hive), &back, &error)) << "what is written back reads whole";
    }
}

TEST(HiveText, OnlyATextWithNoHeaderAndNoKeyOrValueIsNotAHive) {
    struct Case {
        const char* what;
        std::string text;
        int line;  // named as the reason
    };
    const Case cases[] = {
        {"a program", "\x7f" "ELF\x02\x01\x01\0\0\0\nREGEDIT4\n"s, 1},
        {"an INI file", "\n[Desktop Entry]\nName=Plonkade\n", 2},
        {"prose", "my notes\n; not much\n[draft]\n", 1},
        {"UTF-16LE prose", Utf16Le("my notes\r\n"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hive hive;
        registry::HiveParseResult result = registry::ParseHive(c.text.data(), c.text.size(), &hive);
        EXPECT_FALSE(result.isHive);
        ASSERT_EQ(result.badLines.size(), 1u);
        EXPECT_EQ(result.badLineCount, 1u);
        EXPECT_EQ(result.badLines[0].line, c.line);
        EXPECT_NE(result.badLines[0].message.find("not registry text"), std::string::npos);
        EXPECT_TRUE(hive.keys.empty());
        EXPECT_TRUE(hive.preamble.empty());
    }
    for (const std::string& text : {""s, "\n\r\n \t\n"s, "\xFF\xFE"s}) {
        Hive hive;
        HiveParseError error{};
        EXPECT_TRUE(Parse(text, &hive, &error)) << "nothing but blanks is an empty hive";
        EXPECT_TRUE(hive.keys.empty());
    }
}

// Each bad line sits between two good keys; it is skipped and named, and
// both keys keep their values (a truncated hex value does not swallow the
// key line after it).
TEST(HiveText, BadLinesAreSkippedAndNamedAndTheRestIsKept) {
    struct Case {
        std::string bad;
        const char* says;
    };
    const Case cases[] = {
        {"random words", "not a key"},
        {"\"x\"=-", "deletions"},
        {"\"x=\"abc\"", "'='"},
        {"\"x\"=\"abc", "unterminated"},
        {"\"x\"=\"a\\nb\"", "escape"},
        {"\"x\"=\"abc\" trailing", "after a string"},
        {"\"x\"=dword:123456789", "dword"},
        {"\"x\"=dword:", "dword"},
        {"\"x\"=hex:00,0g", "bad byte"},
        {"\"x\"=hex:00,100", "bad byte"},
        {"\"x\"=hex:00,01,", "truncated"},
        {"\"x\"=hex:00,01,\\", "not hex"},
        {"\"x\"=hex(zz):00", "hex(N)"},
        {"\"x\"=hex(1:00", "hex(N)"},
        {"\"x\"=hex;00", "':'"},
        {"\"x\"=qword:1", "unknown value data"},
        {"\"x\"=\"a\0b\""s, "NUL"},
    };
    for (const Case& c : cases) {
        const std::string text = "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"before\"=dword:1\n" + c.bad +
                                 "\n[HKEY_CURRENT_USER\\B]\n\"after\"=dword:2\n";
        SCOPED_TRACE(text);
        Hive hive;
        registry::HiveParseResult result = registry::ParseHive(text.data(), text.size(), &hive);
        EXPECT_TRUE(result.isHive);
        ASSERT_EQ(result.badLineCount, 1u);
        EXPECT_EQ(result.badLines[0].line, 4);
        EXPECT_NE(result.badLines[0].message.find(c.says), std::string::npos) << result.badLines[0].message;
        EXPECT_EQ(Data(hive, "A", "before"), (std::vector<uint8_t>{1, 0, 0, 0}));
        EXPECT_EQ(Data(hive, "B", "after"), (std::vector<uint8_t>{2, 0, 0, 0}));
        EXPECT_EQ(registry::FindValue(hive, "A", "x"), nullptr);
        Hive back;
        HiveParseError error{};
        EXPECT_TRUE(Parse(registry::FormatHive(hive), &back, &error)) << "what is written back reads whole";
    }
}

TEST(HiveText, ValuesUnderABadKeyLineAreSkippedNotMovedIntoTheKeyAbove) {
    const std::string text =
        "REGEDIT4\n"
        "\"early\"=dword:1\n"                                                 // 2: before any key
        "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
        "\"ScreenSaveUsePassword\"=dword:00000001\n"
        "[HKEY_CURRENT_USER\\Control Panel\\Desktop\\Other\n"                // 5: no ']'
        "\"ScreenSaveUsePassword\"=dword:00000000\n"                          // 6
        "; a comment is kept\n"
        "\"Long\"=hex:00,01,\\\n"                                             // 8, with its next line
        "  02\n"
        "[-HKEY_CURRENT_USER\\Gone]\n"                                        // 10
        "[HKEY_CURRENT_USER\\\\Empty]\n"                                      // 11
        "[HKEY_CURRENT_USER\\Fine]\n"
        "\"v\"=dword:2\n";
    Hive hive;
    registry::HiveParseResult result = registry::ParseHive(text.data(), text.size(), &hive);
    ASSERT_TRUE(result.isHive);
    std::vector<int> lines;
    for (const HiveParseError& bad : result.badLines) lines.push_back(bad.line);
    EXPECT_EQ(lines, (std::vector<int>{2, 5, 6, 8, 10, 11}));
    EXPECT_EQ(Data(hive, "Control Panel\\Desktop", "ScreenSaveUsePassword"), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_FALSE(registry::KeyExists(hive, "Control Panel\\Desktop\\Other"));
    EXPECT_EQ(Data(hive, "Fine", "v"), (std::vector<uint8_t>{2, 0, 0, 0}));
    EXPECT_NE(registry::FormatHive(hive).find("; a comment is kept\n"), std::string::npos);
}

TEST(HiveText, ManyBadLinesAreCountedAndTheFirstFewListed) {
    std::string text = "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n";
    for (int i = 0; i < 1000; ++i) text += "garbage\n\"v" + std::to_string(i) + "\"=dword:1\n";
    Hive hive;
    registry::HiveParseResult result = registry::ParseHive(text.data(), text.size(), &hive);
    EXPECT_EQ(result.badLineCount, 1000u);
    ASSERT_EQ(result.badLines.size(), registry::kMaxListedBadLines);
    EXPECT_EQ(result.badLines.back().line, 3 + 2 * int(registry::kMaxListedBadLines - 1));
    EXPECT_EQ(Data(hive, "A", "v999"), (std::vector<uint8_t>{1, 0, 0, 0}));
}

// Type 1 is written in quotes only if its data ends in its one zero byte and has no line break,
// and type 4 as dword only if it is exactly four bytes long. Other data is written as hex with the
// type number in brackets, which keeps type and bytes exact on the way back.
TEST(HiveText, ValuesThatHaveNoPlainFormFallBackToHex) {
    struct Case {
        uint32_t type;
        std::vector<uint8_t> data;
        const char* line;
    };
    // The dword line reads the bytes low first, so 1, 2, 3, 4 becomes 04030201. Type 5 with four
    // bytes stays hex, in stored order. Type 0 with no data still gets a line, with nothing after
    // the colon.
    const Case cases[] = {
        {1, {'a', 0}, "\"v\"=\"a\""},
        {1, {'a'}, "\"v\"=hex(1):61"},                      // no terminator
        {1, {'a', '\n', 'b', 0}, "\"v\"=hex(1):61,0a,62,00"},  // a line break
        {1, {'a', 0, 'b', 0}, "\"v\"=hex(1):61,00,62,00"},    // embedded NUL
        {4, {1, 2, 3, 4}, "\"v\"=dword:04030201"},
        {4, {1, 2, 3}, "\"v\"=hex(4):01,02,03"},
        {5, {0, 0, 0, 1}, "\"v\"=hex(5):00,00,00,01"},
        {0, {}, "\"v\"=hex(0):"},
        {0x12345678, {0xAB}, "\"v\"=hex(12345678):ab"},
    };
    for (const Case& c : cases) {
        Hive hive;
        registry::CreateKey(&hive, "K");
        registry::SetValue(&hive, "K", "v", c.type, c.data.data(), c.data.size());
        std::string text = registry::FormatHive(hive);
        SCOPED_TRACE(text);
        // The newlines on both sides make this match a whole line; without them hex(1):61 would
        // also be found inside hex(1):61,00,62,00.
        EXPECT_NE(text.find(std::string("\n") + c.line + "\n"), std::string::npos);
        Hive back;
        HiveParseError error{};
        ASSERT_TRUE(Parse(text, &back, &error)) << error.message;
        // Starts as a type no case uses, so a lookup that never sets it fails the check below.
        uint32_t type = 0xFFFFFFFF;
        EXPECT_EQ(Data(back, "K", "v", &type), c.data);
        EXPECT_EQ(type, c.type);
    }
}

TEST(HiveText, LongHexWrapsLikeTheRegistryEditor) {
    Hive hive;
    registry::CreateKey(&hive, "K");
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    registry::SetValue(&hive, "K", "Blob", 3, data.data(), data.size());
    std::string text = registry::FormatHive(hive);
    size_t start = text.find("\"Blob\"");
    ASSERT_NE(start, std::string::npos);
    std::istringstream lines(text.substr(start));
    std::string line;
    int count = 0;
    // Stops at a blank line or at the end of the text, so the lines counted are those of this one
    // value.
    while (std::getline(lines, line) && !line.empty()) {
        ++count;
        EXPECT_LE(line.size(), 80u) << line;
        if (count > 1) {
            EXPECT_EQ(line.substr(0, 2), "  ");
        }
    }
    // In 80 characters the first line has room for 11 characters of name and prefix, 22 bytes at
    // three characters each and the backslash, 78 in all. A continuation line has room for the
    // two-space indent and 25 bytes. That makes 22 + 3 * 25 = 97 bytes on four lines, and the last
    // 3 need a fifth.
    EXPECT_EQ(count, 5);
    Hive back;
    HiveParseError error{};
    ASSERT_TRUE(Parse(text, &back, &error));
    EXPECT_EQ(Data(back, "K", "Blob"), data);
}

// The file starts with comments and blank lines in awkward places, since additions must go in
// beside related entries without pulling those away from their sections.
TEST(HiveText, NewKeysAndValuesKeepTheFileGrouped) {
    const std::string text =
        "REGEDIT4\n"
        "\n"
        "[HKEY_CURRENT_USER\\App]\n"
        "; notes on App\n"
        "\n"
        "[HKEY_CURRENT_USER\\App\\Sub]\n"
        "\"a\"=dword:00000001\n"
        "; trailing note\n"
        "\n"
        "[HKEY_CURRENT_USER\\Zed]\n";
    Hive hive;
    HiveParseError error{};
    ASSERT_TRUE(Parse(text, &hive, &error));
    uint8_t one = 1;
    EXPECT_FALSE(registry::CreateKey(&hive, "app")) << "an existing key is not new";
    // Goes in after App\Sub, the last key below App, and not at the end behind Zed. The parent
    // part takes the file's spelling, App.
    EXPECT_TRUE(registry::CreateKey(&hive, "APP\\New"));
    // App has no values yet, so the new one goes after the note but before the blank line that
    // closes the section.
    registry::SetValue(&hive, "App", "first", 3, &one, 1);
    // Lands after "a" and ahead of the trailing note, so values stay next to each other.
    registry::SetValue(&hive, "App\\Sub", "b", 3, &one, 1);
    // Matches the existing "a": the dword becomes binary data in the same place, and the
    // lower-case name stays.
    registry::SetValue(&hive, "app\\sub", "A", 3, &one, 1);
    registry::SetValue(&hive, "Zed", "z", 3, &one, 1);
    EXPECT_EQ(registry::FormatHive(hive),
              "REGEDIT4\n"
              "\n"
              "[HKEY_CURRENT_USER\\App]\n"
              "; notes on App\n"
              "\"first\"=hex:01\n"
              "\n"
              "[HKEY_CURRENT_USER\\App\\Sub]\n"
              "\"a\"=hex:01\n"
              "\"b\"=hex:01\n"
              "; trailing note\n"
              "\n"
              "[HKEY_CURRENT_USER\\App\\New]\n"
              "\n"
              "[HKEY_CURRENT_USER\\Zed]\n"
              "\"z\"=hex:01\n");

    registry::DeleteKey(&hive, "App\\Sub");
    EXPECT_FALSE(registry::KeyExists(hive, "App\\Sub"));
    // The result tells whether there was a value to delete. The name matches without regard to
    // case, so the second call fails because the value is gone, not because of its spelling.
    EXPECT_TRUE(registry::DeleteValue(&hive, "Zed", "Z"));
    EXPECT_FALSE(registry::DeleteValue(&hive, "Zed", "z"));
}

// A and A\B exist only because the header of C names them. Taking that header out with nothing in
// its place would make them vanish too, so deleting C has to leave both behind.
TEST(HiveText, DeletingALeafKeepsParentsThatHadNoSectionOfTheirOwn) {
    Hive hive;
    HiveParseError error{};
    ASSERT_TRUE(Parse("REGEDIT4\n\n[HKEY_CURRENT_USER\\A\\B\\C]\n", &hive, &error));
    registry::DeleteKey(&hive, "A\\B\\C");
    EXPECT_FALSE(registry::KeyExists(hive, "A\\B\\C"));
    EXPECT_TRUE(registry::KeyExists(hive, "A\\B"));
    EXPECT_TRUE(registry::KeyExists(hive, "A"));
}

}  // namespace
