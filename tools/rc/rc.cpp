// plonkade-rc: the build's resource compiler. Reads a resource script in
// the usual syntax and writes a C++ source with the resources as constant
// tables (platform/user/resources.h) that register themselves with the
// platform when the program starts.
//
//   plonkade-rc [-I DIR]... INPUT.rc OUTPUT.cpp
//
// What it understands: a small preprocessor (#include of quoted files,
// #define of numeric names and of texts, #ifdef/#ifndef/#else/#endif; <windows.h> and
// the other angle-bracket headers are built in, and the style and control
// names are known only once the script includes <windows.h>, <winuser.h>
// or <winresrc.h>, as with a Windows resource compiler), comments, ICON resources
// read from .ico files (32/24-bit and palette DIB images with their masks,
// and PNG images), STRINGTABLE, DIALOG / DIALOGEX with the classic
// control statements and CONTROL, VERSIONINFO (its fixed part, one string
// block and the translation), and the RT_MANIFEST resource read from its
// file. Control statements get the platform's
// expansion: WS_CHILD | WS_VISIBLE, the statement's default styles, and the
// written styles OR-ed in (NOT removes a default). Style names and other
// constants come from the platform's own <windows.h>, so the script and
// the code agree on every value.
//
// Any error stops it with "file:line: message" on standard error and exit
// status 1; the output is written to a temporary file and renamed into
// place only when everything succeeded.
#include <windows.h>

#include <png.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& where, const char* format, ...) {
    va_list args;
    va_start(args, format);
    fprintf(stderr, "%s: error: ", where.c_str());
    vfprintf(stderr, format, args);
    fprintf(stderr, "\n");
    va_end(args);
    exit(1);
}

struct NamedValue {
    const char* name;
    long value;
};

#define RC_NAME(n) {#n, (long)(n)}
const NamedValue kBuiltInNames[] = {
    RC_NAME(WS_OVERLAPPED), RC_NAME(WS_POPUP), RC_NAME(WS_CHILD), RC_NAME(WS_MINIMIZE), RC_NAME(WS_VISIBLE),
    RC_NAME(WS_DISABLED), RC_NAME(WS_CLIPSIBLINGS), RC_NAME(WS_CLIPCHILDREN), RC_NAME(WS_MAXIMIZE),
    RC_NAME(WS_CAPTION), RC_NAME(WS_BORDER), RC_NAME(WS_DLGFRAME), RC_NAME(WS_VSCROLL), RC_NAME(WS_HSCROLL),
    RC_NAME(WS_SYSMENU), RC_NAME(WS_THICKFRAME), RC_NAME(WS_SIZEBOX), RC_NAME(WS_GROUP), RC_NAME(WS_TABSTOP),
    RC_NAME(WS_MINIMIZEBOX), RC_NAME(WS_MAXIMIZEBOX), RC_NAME(WS_OVERLAPPEDWINDOW), RC_NAME(WS_POPUPWINDOW),
    RC_NAME(WS_EX_DLGMODALFRAME), RC_NAME(WS_EX_NOPARENTNOTIFY), RC_NAME(WS_EX_TOPMOST),
    RC_NAME(WS_EX_TRANSPARENT), RC_NAME(WS_EX_TOOLWINDOW), RC_NAME(WS_EX_WINDOWEDGE), RC_NAME(WS_EX_CLIENTEDGE),
    RC_NAME(WS_EX_CONTROLPARENT), RC_NAME(DS_ABSALIGN), RC_NAME(DS_SYSMODAL), RC_NAME(DS_3DLOOK),
    RC_NAME(DS_FIXEDSYS), RC_NAME(DS_NOFAILCREATE), RC_NAME(DS_LOCALEDIT), RC_NAME(DS_SETFONT),
    RC_NAME(DS_MODALFRAME), RC_NAME(DS_NOIDLEMSG), RC_NAME(DS_SETFOREGROUND), RC_NAME(DS_CONTROL),
    RC_NAME(DS_CENTER), RC_NAME(DS_CENTERMOUSE), RC_NAME(DS_CONTEXTHELP), RC_NAME(BS_PUSHBUTTON),
    RC_NAME(BS_DEFPUSHBUTTON), RC_NAME(BS_CHECKBOX), RC_NAME(BS_AUTOCHECKBOX), RC_NAME(BS_RADIOBUTTON),
    RC_NAME(BS_3STATE), RC_NAME(BS_AUTO3STATE), RC_NAME(BS_GROUPBOX), RC_NAME(BS_AUTORADIOBUTTON),
    RC_NAME(BS_OWNERDRAW), RC_NAME(BS_LEFTTEXT), RC_NAME(SS_LEFT), RC_NAME(SS_CENTER), RC_NAME(SS_RIGHT),
    RC_NAME(SS_ICON), RC_NAME(SS_NOPREFIX), RC_NAME(ES_LEFT), RC_NAME(ES_CENTER), RC_NAME(ES_RIGHT),
    RC_NAME(ES_MULTILINE), RC_NAME(ES_PASSWORD), RC_NAME(ES_AUTOVSCROLL), RC_NAME(ES_AUTOHSCROLL),
    RC_NAME(ES_READONLY), RC_NAME(ES_NUMBER), RC_NAME(IDOK), RC_NAME(IDCANCEL), RC_NAME(IDABORT),
    RC_NAME(IDRETRY), RC_NAME(IDIGNORE), RC_NAME(IDYES), RC_NAME(IDNO), RC_NAME(RT_MANIFEST),
    RC_NAME(CREATEPROCESS_MANIFEST_RESOURCE_ID), RC_NAME(VS_VERSION_INFO), RC_NAME(VS_FFI_FILEFLAGSMASK),
    RC_NAME(VS_FF_DEBUG), RC_NAME(VS_FF_PRERELEASE), RC_NAME(VOS_NT_WINDOWS32), RC_NAME(VFT_APP),
    RC_NAME(VFT2_UNKNOWN),
};
#undef RC_NAME

// ---------------------------------------------------------------------------
// Reading: preprocessor and tokens.

enum class TokenKind { Name, Number, String, Punct, End };

struct Token {
    TokenKind kind;
    std::string text;  // name, string contents or punctuation
    long number;
    std::string where;  // file:line
};

std::string ReadFile(const std::string& path, bool* ok) {
    FILE* f = fopen(path.c_str(), "rb");
    *ok = f != nullptr;
    if (!f) return {};
    std::string data;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
    fclose(f);
    return data;
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

class Reader {
public:
    explicit Reader(std::vector<std::string> includeDirs) : includeDirs_(std::move(includeDirs)) {}

    void ReadTopFile(const std::string& path) { ReadSource(path, path, 0); }

    std::vector<Token>& tokens() { return tokens_; }
    const std::map<std::string, long>& defines() const { return defines_; }
    const std::map<std::string, std::string>& textDefines() const { return textDefines_; }

private:
    void ReadSource(const std::string& path, const std::string& from, int depth) {
        if (depth > 16) Fail(from, "#include nested too deeply at %s", path.c_str());
        bool ok;
        std::string text = ReadFile(path, &ok);
        if (!ok) Fail(from, "cannot read %s", path.c_str());
        std::vector<bool> active;  // one entry per open #if
        size_t pos = 0;
        int line = 0;
        std::string pending;  // lines joined until a comment closes
        bool inComment = false;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            std::string raw = text.substr(pos, end - pos);
            pos = end + 1;
            ++line;
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            std::string where = path + ":" + std::to_string(line);
            std::string code = StripComments(raw, &inComment, where);
            size_t first = code.find_first_not_of(" \t");
            bool live = true;
            for (bool a : active) live = live && a;
            if (first != std::string::npos && code[first] == '#') {
                Directive(code.substr(first + 1), where, path, depth, &active, live);
                continue;
            }
            if (live) Tokenize(code, where);
        }
        if (!active.empty()) Fail(path, "#if without #endif");
    }

    static std::string StripComments(const std::string& raw, bool* inComment, const std::string& where) {
        std::string out;
        bool inString = false;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (*inComment) {
                if (raw.compare(i, 2, "*/") == 0) {
                    *inComment = false;
                    ++i;
                    out += ' ';
                }
                continue;
            }
            char c = raw[i];
            if (inString) {
                out += c;
                if (c == '\\' && i + 1 < raw.size()) out += raw[++i];
                else if (c == '"') inString = false;
                continue;
            }
            if (c == '"') inString = true;
            else if (raw.compare(i, 2, "//") == 0) break;
            else if (raw.compare(i, 2, "/*") == 0) {
                *inComment = true;
                ++i;
                continue;
            }
            out += c;
        }
        if (inString) Fail(where, "string not closed on its line");
        return out;
    }

    void Directive(const std::string& body, const std::string& where, const std::string& path, int depth,
                   std::vector<bool>* active, bool live) {
        std::vector<std::string> words;
        size_t i = 0;
        while (i < body.size()) {
            while (i < body.size() && (body[i] == ' ' || body[i] == '\t')) ++i;
            if (i >= body.size()) break;
            if (words.size() >= 2) {  // the rest of the line is the value
                std::string rest = body.substr(i);
                while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
                words.push_back(rest);
                break;
            }
            size_t start = i;
            while (i < body.size() && body[i] != ' ' && body[i] != '\t') ++i;
            words.push_back(body.substr(start, i - start));
        }
        if (words.empty()) return;
        const std::string& d = words[0];
        if (d == "ifdef" || d == "ifndef") {
            if (words.size() < 2) Fail(where, "#%s needs a name", d.c_str());
            bool defined = defines_.count(words[1]) != 0;
            active->push_back(d == "ifdef" ? defined : !defined);
        } else if (d == "else") {
            if (active->empty()) Fail(where, "#else without #if");
            active->back() = !active->back();
        } else if (d == "endif") {
            if (active->empty()) Fail(where, "#endif without #if");
            active->pop_back();
        } else if (!live) {
            return;
        } else if (d == "include") {
            if (words.size() < 2) Fail(where, "#include needs a file");
            std::string name = words[1];
            if (name.size() >= 2 && name.front() == '<') {  // built in
                if (name == "<windows.h>" || name == "<winuser.h>" || name == "<winresrc.h>")
                    for (const NamedValue& n : kBuiltInNames) defines_.emplace(n.name, n.value);
                return;
            }
            if (name.size() < 2 || name.front() != '"' || name.back() != '"')
                Fail(where, "#include wants \"file\" or <file>");
            name = name.substr(1, name.size() - 2);
            std::string found = FindInclude(name, DirectoryOf(path));
            if (found.empty()) Fail(where, "cannot find included file %s", name.c_str());
            ReadSource(found, where, depth + 1);
        } else if (d == "define") {
            if (words.size() < 2) Fail(where, "#define needs a name");
            textDefines_.erase(words[1]);
            if (words.size() < 3) {
                defines_[words[1]] = 0;
                return;
            }
            std::vector<Token> saved;
            saved.swap(tokens_);
            Tokenize(words[2], where);
            if (tokens_.size() == 1 && tokens_[0].kind == TokenKind::String) {  // a text
                textDefines_[words[1]] = tokens_[0].text;
                defines_.erase(words[1]);
                tokens_.swap(saved);
                return;
            }
            tokens_.push_back({TokenKind::End, "", 0, where});
            size_t at = 0;
            long value = ParseDefineValue(&at, where);
            if (tokens_[at].kind != TokenKind::End) Fail(where, "#define %s is not a number", words[1].c_str());
            tokens_.swap(saved);
            defines_[words[1]] = value;
        } else if (d == "undef") {
            if (words.size() >= 2) defines_.erase(words[1]), textDefines_.erase(words[1]);
        } else if (d == "pragma") {
            return;
        } else {
            Fail(where, "unsupported directive #%s", d.c_str());
        }
    }

    long ParseDefineValue(size_t* at, const std::string& where) {
        long v = ParseDefineUnary(at, where);
        for (;;) {
            const Token& op = tokens_[*at];
            if (op.kind != TokenKind::Punct || !strchr("|+-&", op.text[0])) return v;
            ++*at;
            long rhs = ParseDefineUnary(at, where);
            v = op.text == "|" ? v | rhs : op.text == "+" ? v + rhs : op.text == "-" ? v - rhs : v & rhs;
        }
    }

    long ParseDefineUnary(size_t* at, const std::string& where) {
        const Token& t = tokens_[*at];
        if (t.kind == TokenKind::Punct && t.text == "(") {
            ++*at;
            long v = ParseDefineValue(at, where);
            if (tokens_[*at].text != ")") Fail(where, "missing )");
            ++*at;
            return v;
        }
        if (t.kind == TokenKind::Punct && (t.text == "-" || t.text == "~")) {
            ++*at;
            long v = ParseDefineUnary(at, where);
            return t.text == "-" ? -v : ~v;
        }
        if (t.kind == TokenKind::Number) return ++*at, t.number;
        if (t.kind == TokenKind::Name && defines_.count(t.text)) return ++*at, defines_[t.text];
        Fail(where, "#define value is not a number");
    }

    std::string FindInclude(const std::string& name, const std::string& dir) const {
        std::vector<std::string> dirs = {dir};
        dirs.insert(dirs.end(), includeDirs_.begin(), includeDirs_.end());
        for (const std::string& d : dirs) {
            std::string candidate = name.front() == '/' ? name : d + "/" + name;
            if (FILE* f = fopen(candidate.c_str(), "rb")) {
                fclose(f);
                return candidate;
            }
        }
        return {};
    }

    void Tokenize(const std::string& code, const std::string& where) {
        size_t i = 0;
        while (i < code.size()) {
            char c = code[i];
            if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
                ++i;
            } else if (isalpha((unsigned char)c) || c == '_') {
                size_t start = i;
                while (i < code.size() && (isalnum((unsigned char)code[i]) || code[i] == '_')) ++i;
                tokens_.push_back({TokenKind::Name, code.substr(start, i - start), 0, where});
            } else if (isdigit((unsigned char)c)) {
                size_t start = i;
                while (i < code.size() && isalnum((unsigned char)code[i])) ++i;
                std::string digits = code.substr(start, i - start);
                while (!digits.empty() && (digits.back() == 'L' || digits.back() == 'l' || digits.back() == 'U' ||
                                           digits.back() == 'u'))
                    digits.pop_back();
                char* end = nullptr;
                long value = strtol(digits.c_str(), &end, 0);
                if (digits.empty() || *end) Fail(where, "bad number %s", code.substr(start, i - start).c_str());
                tokens_.push_back({TokenKind::Number, digits, value, where});
            } else if (c == '"') {
                tokens_.push_back({TokenKind::String, ReadString(code, &i, where), 0, where});
            } else if (strchr(",|()-+~&{}", c)) {
                tokens_.push_back({TokenKind::Punct, std::string(1, c), 0, where});
                ++i;
            } else {
                Fail(where, "unexpected character '%c'", c);
            }
        }
    }

    static std::string ReadString(const std::string& code, size_t* i, const std::string& where) {
        std::string out;
        ++*i;
        for (;;) {
            if (*i >= code.size()) Fail(where, "string not closed on its line");
            char c = code[(*i)++];
            if (c == '"') {
                if (*i < code.size() && code[*i] == '"') {  // "" is a quote
                    out += '"';
                    ++*i;
                    continue;
                }
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (*i >= code.size()) Fail(where, "string not closed on its line");
            char e = code[(*i)++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'a': out += '\a'; break;
                case '\\': out += '\\'; break;
                case '"': out += '"'; break;
                case '0': out += '\0'; break;
                default: Fail(where, "unknown escape \\%c", e);
            }
        }
    }

    std::vector<std::string> includeDirs_;
    std::map<std::string, long> defines_;
    std::map<std::string, std::string> textDefines_;
    std::vector<Token> tokens_;
};

// ---------------------------------------------------------------------------
// What the script describes.

struct Item {
    std::string className;
    uint32_t style = 0, exStyle = 0;
    long x = 0, y = 0, cx = 0, cy = 0;
    long id = -1;
    bool hasText = false;
    std::string text;
    long textResource = -1;
};

struct Dialog {
    long id;
    uint32_t style = 0, exStyle = 0;
    long x, y, cx, cy;
    bool hasCaption = false;
    std::string caption;
    std::string className;
    bool hasFont = false;
    long pointSize = 0;
    std::string faceName;
    std::vector<Item> items;
};

struct Icon {
    long id;
    struct Image {
        int width, height;
        std::vector<uint32_t> argb;
    };
    std::vector<Image> images;
};

// VERSIONINFO: the fixed part and the strings of its one language.
struct Version {
    bool present = false;
    long fileVersion[4] = {}, productVersion[4] = {};
    uint32_t fileFlagsMask = 0, fileFlags = 0, fileOS = 0, fileType = 0, fileSubtype = 0;
    std::string block;  // "040904B0": language and code page in hex
    std::vector<std::pair<std::string, std::string>> strings;
    long language = -1, codePage = -1;  // VarFileInfo's Translation
};

struct Script {
    std::vector<Dialog> dialogs;
    std::map<long, std::string> strings;
    std::vector<Icon> icons;
    Version version;
    bool hasManifest = false;
    std::string manifest;
};

// ---------------------------------------------------------------------------
// Icons.

uint32_t Le32(const std::string& d, size_t at) {
    return (uint32_t)(uint8_t)d[at] | (uint32_t)(uint8_t)d[at + 1] << 8 | (uint32_t)(uint8_t)d[at + 2] << 16 |
           (uint32_t)(uint8_t)d[at + 3] << 24;
}
uint16_t Le16(const std::string& d, size_t at) { return (uint16_t)((uint8_t)d[at] | (uint8_t)d[at + 1] << 8); }

Icon::Image DecodePng(const std::string& data, const std::string& where) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        Fail(where, "icon image is not a readable PNG: %s", image.message);
    image.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB words
    Icon::Image out{(int)image.width, (int)image.height, {}};
    out.argb.resize((size_t)image.width * image.height);
    if (!png_image_finish_read(&image, nullptr, out.argb.data(), 0, nullptr))
        Fail(where, "icon PNG image cannot be decoded: %s", image.message);
    return out;
}

Icon::Image DecodeDib(const std::string& d, const std::string& where) {
    if (d.size() < 40 || Le32(d, 0) < 40) Fail(where, "icon image has no bitmap header");
    uint32_t headerSize = Le32(d, 0);
    int width = (int32_t)Le32(d, 4), height2 = (int32_t)Le32(d, 8) / 2;
    int bits = Le16(d, 14);
    uint32_t compression = Le32(d, 16), colorsUsed = Le32(d, 32);
    if (width <= 0 || height2 <= 0 || width > 1024 || height2 > 1024) Fail(where, "icon image has a bad size");
    if (compression != 0) Fail(where, "compressed icon bitmaps are not supported");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        Fail(where, "icon bitmaps of %d bits per pixel are not supported", bits);
    size_t paletteCount = bits <= 8 ? (colorsUsed ? colorsUsed : (1u << bits)) : 0;
    size_t palette = headerSize, pixels = palette + paletteCount * 4;
    size_t stride = (((size_t)width * bits + 31) / 32) * 4, maskStride = (((size_t)width + 31) / 32) * 4;
    size_t mask = pixels + stride * height2;
    if (mask + maskStride * height2 > d.size()) Fail(where, "icon image is cut short");

    Icon::Image out{width, height2, std::vector<uint32_t>((size_t)width * height2)};
    bool anyAlpha = false;
    for (int row = 0; row < height2; ++row) {
        size_t src = pixels + stride * (height2 - 1 - row);
        for (int x = 0; x < width; ++x) {
            uint32_t c;
            if (bits == 32) {
                c = Le32(d, src + x * 4);
                anyAlpha = anyAlpha || (c >> 24) != 0;
            } else if (bits == 24) {
                c = (uint32_t)(uint8_t)d[src + x * 3] | (uint32_t)(uint8_t)d[src + x * 3 + 1] << 8 |
                    (uint32_t)(uint8_t)d[src + x * 3 + 2] << 16;
            } else {
                size_t bitIndex = (size_t)x * bits;
                unsigned byte = (uint8_t)d[src + bitIndex / 8];
                unsigned index = (byte >> (8 - bits - bitIndex % 8)) & ((1u << bits) - 1);
                if (index >= paletteCount) Fail(where, "icon pixel outside its palette");
                c = Le32(d, palette + index * 4) & 0xFFFFFFu;
            }
            out.argb[(size_t)row * width + x] = c;
        }
    }
    if (bits == 32 && anyAlpha) return out;
    for (int row = 0; row < height2; ++row) {
        size_t src = mask + maskStride * (height2 - 1 - row);
        for (int x = 0; x < width; ++x) {
            bool transparent = ((uint8_t)d[src + x / 8] >> (7 - x % 8)) & 1;
            uint32_t& c = out.argb[(size_t)row * width + x];
            c = transparent ? 0 : (c & 0xFFFFFFu) | 0xFF000000u;
        }
    }
    return out;
}

Icon ReadIcon(long id, const std::string& path, const std::string& where) {
    bool ok;
    std::string d = ReadFile(path, &ok);
    if (!ok) Fail(where, "cannot read icon file %s", path.c_str());
    if (d.size() < 6 || Le16(d, 0) != 0 || Le16(d, 2) != 1) Fail(where, "%s is not an icon file", path.c_str());
    int count = Le16(d, 4);
    if (count == 0 || d.size() < 6 + 16 * (size_t)count) Fail(where, "%s has no images", path.c_str());
    Icon icon{id, {}};
    for (int i = 0; i < count; ++i) {
        size_t entry = 6 + 16 * (size_t)i;
        uint32_t size = Le32(d, entry + 8), offset = Le32(d, entry + 12);
        if ((size_t)offset + size > d.size()) Fail(where, "%s: image %d lies outside the file", path.c_str(), i);
        std::string data = d.substr(offset, size);
        bool png = data.size() >= 8 && memcmp(data.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
        icon.images.push_back(png ? DecodePng(data, where) : DecodeDib(data, where));
    }
    return icon;
}

// ---------------------------------------------------------------------------
// The script's grammar.

struct ControlKind {
    const char* keyword;
    const char* className;
    uint32_t defaults;
    bool hasText;
};

const ControlKind kControlKinds[] = {
    {"DEFPUSHBUTTON", "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, true},
    {"PUSHBUTTON", "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, true},
    {"AUTORADIOBUTTON", "BUTTON", BS_AUTORADIOBUTTON | WS_TABSTOP, true},
    {"RADIOBUTTON", "BUTTON", BS_RADIOBUTTON | WS_TABSTOP, true},
    {"CHECKBOX", "BUTTON", BS_CHECKBOX | WS_TABSTOP, true},
    {"AUTOCHECKBOX", "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, true},
    {"STATE3", "BUTTON", BS_3STATE | WS_TABSTOP, true},
    {"AUTO3STATE", "BUTTON", BS_AUTO3STATE | WS_TABSTOP, true},
    {"GROUPBOX", "BUTTON", BS_GROUPBOX, true},
    {"LTEXT", "STATIC", SS_LEFT | WS_GROUP, true},
    {"CTEXT", "STATIC", SS_CENTER | WS_GROUP, true},
    {"RTEXT", "STATIC", SS_RIGHT | WS_GROUP, true},
    {"ICON", "STATIC", SS_ICON, true},
    {"EDITTEXT", "EDIT", ES_LEFT | WS_BORDER | WS_TABSTOP, false},
};

class Parser {
public:
    Parser(Reader& reader, std::string scriptDir)
        : tokens_(reader.tokens()),
          defines_(reader.defines()),
          textDefines_(reader.textDefines()),
          scriptDir_(std::move(scriptDir)) {
        std::string where = tokens_.empty() ? std::string("input") : tokens_.back().where;
        tokens_.push_back({TokenKind::End, "", 0, where});
    }

    Script Parse() {
        Script script;
        while (Peek().kind != TokenKind::End) {
            if (IsKeyword("STRINGTABLE")) {
                Next();
                StringTable(&script);
                continue;
            }
            if (IsKeyword("LANGUAGE")) {
                Next();
                Number();
                Expect(",");
                Number();
                continue;
            }
            const Token& nameToken = Peek();
            long id = ResourceName();
            const Token& type = Peek();
            if (type.kind == TokenKind::Number || (type.kind == TokenKind::Name && defines_.count(type.text))) {
                long number = Number();
                if (number != (long)(ULONG_PTR)RT_MANIFEST) Fail(type.where, "unsupported resource type %ld", number);
                if (script.hasManifest) Fail(nameToken.where, "a second manifest");
                const Token& file = Next();
                if (file.kind != TokenKind::String) Fail(file.where, "a manifest wants a file name in quotes");
                script.manifest = ReadManifest(Path(file.text), file.where);
                script.hasManifest = true;
                continue;
            }
            Next();
            if (type.kind != TokenKind::Name) Fail(type.where, "expected a resource type after the name");
            if (type.text == "VERSIONINFO") {
                if (script.version.present) Fail(nameToken.where, "a second VERSIONINFO");
                if (id != VS_VERSION_INFO) Fail(nameToken.where, "VERSIONINFO is resource 1, not %ld", id);
                script.version = VersionResource();
            } else if (type.text == "ICON") {
                const Token& file = Next();
                if (file.kind != TokenKind::String) Fail(file.where, "ICON wants a file name in quotes");
                for (const Icon& icon : script.icons)
                    if (icon.id == id) Fail(nameToken.where, "icon %ld defined twice", id);
                script.icons.push_back(ReadIcon(id, Path(file.text), file.where));
            } else if (type.text == "DIALOG" || type.text == "DIALOGEX") {
                for (const Dialog& dialog : script.dialogs)
                    if (dialog.id == id) Fail(nameToken.where, "dialog %ld defined twice", id);
                script.dialogs.push_back(DialogResource(id, type.text == "DIALOGEX"));
            } else {
                Fail(type.where, "unsupported resource type %s", type.text.c_str());
            }
        }
        return script;
    }

private:
    const Token& Peek() const { return tokens_[at_]; }
    const Token& Next() {
        const Token& t = tokens_[at_];
        if (t.kind != TokenKind::End) ++at_;
        return t;
    }
    bool IsKeyword(const char* word) const { return Peek().kind == TokenKind::Name && Peek().text == word; }
    bool IsPunct(const char* p) const { return Peek().kind == TokenKind::Punct && Peek().text == p; }
    void Expect(const char* p) {
        if (!IsPunct(p)) Fail(Peek().where, "expected '%s'", p);
        Next();
    }
    bool Optional(const char* p) {
        if (!IsPunct(p)) return false;
        Next();
        return true;
    }
    void Begin() {
        if (IsKeyword("BEGIN") || IsPunct("{")) return (void)Next();
        Fail(Peek().where, "expected BEGIN");
    }
    bool AtEnd() {
        if (IsKeyword("END") || IsPunct("}")) return Next(), true;
        if (Peek().kind == TokenKind::End) Fail(Peek().where, "END missing at the end of the file");
        return false;
    }

    long Primary() {
        const Token& t = Next();
        if (t.kind == TokenKind::Number) return t.number;
        if (t.kind == TokenKind::Name) {
            auto found = defines_.find(t.text);
            if (found == defines_.end() && textDefines_.count(t.text))
                Fail(t.where, "%s is text, not a number", t.text.c_str());
            if (found == defines_.end()) {
                for (const NamedValue& n : kBuiltInNames)
                    if (t.text == n.name) Fail(t.where, "unknown name %s (the script does not include <windows.h>)", n.name);
                Fail(t.where, "unknown name %s", t.text.c_str());
            }
            return found->second;
        }
        if (t.kind == TokenKind::Punct && t.text == "(") {
            long v = Expression();
            Expect(")");
            return v;
        }
        if (t.kind == TokenKind::Punct && t.text == "-") return -Primary();
        if (t.kind == TokenKind::Punct && t.text == "~") return ~Primary();
        Fail(t.where, "expected a number");
    }

    long Expression() {
        long v = Primary();
        for (;;) {
            if (Optional("|")) v |= Primary();
            else if (Optional("+")) v += Primary();
            else if (Optional("-")) v -= Primary();
            else if (Optional("&")) v &= Primary();
            else return v;
        }
    }

    long Number() { return Expression(); }

    // A style: terms joined by '|', each either a value or NOT value (which
    // takes bits away from the defaults).
    uint32_t Style(uint32_t defaults) {
        uint32_t set = defaults;
        do {
            if (IsKeyword("NOT")) {
                Next();
                set &= ~(uint32_t)Primary();
            } else {
                set |= (uint32_t)Primary();
            }
        } while (Optional("|"));
        return set;
    }

    long ResourceName() {
        const Token& t = Peek();
        if (t.kind == TokenKind::Name && !defines_.count(t.text))
            Fail(t.where, "resource name %s is not a defined number (named resources are not supported)",
                 t.text.c_str());
        long id = Primary();
        if (id < 1 || id > 0xFFFF) Fail(t.where, "resource id %ld is outside 1..65535", id);
        return id;
    }

    std::string String() {
        const Token& t = Next();
        if (t.kind == TokenKind::Name && textDefines_.count(t.text)) return textDefines_.at(t.text);
        if (t.kind != TokenKind::String) Fail(t.where, "expected text in quotes");
        return t.text;
    }

    std::string Path(const std::string& file) const { return file.front() == '/' ? file : scriptDir_ + "/" + file; }

    // A Windows program with a manifest that does not parse does not start,
    // so at least its outline is checked here.
    static std::string ReadManifest(const std::string& path, const std::string& where) {
        bool ok;
        std::string text = ReadFile(path, &ok);
        if (!ok) Fail(where, "cannot read manifest file %s", path.c_str());
        if (text.compare(0, 5, "<?xml") != 0 || text.find("<assembly") == std::string::npos ||
            text.find("</assembly>") == std::string::npos)
            Fail(where, "%s is not an assembly manifest (<?xml ...?> and <assembly>)", path.c_str());
        return text;
    }

    void VersionNumbers(long* parts, const char* statement) {
        const Token& at = Peek();
        int n = 0;
        do {
            if (n == 4) Fail(at.where, "%s has at most four numbers", statement);
            parts[n] = Number();
            if (parts[n] < 0 || parts[n] > 0xFFFF)
                Fail(at.where, "%s number %ld is outside 0..65535", statement, parts[n]);
            ++n;
        } while (Optional(","));
    }

    Version VersionResource() {
        Version v;
        v.present = true;
        for (;;) {
            if (IsKeyword("FILEVERSION")) Next(), VersionNumbers(v.fileVersion, "FILEVERSION");
            else if (IsKeyword("PRODUCTVERSION")) Next(), VersionNumbers(v.productVersion, "PRODUCTVERSION");
            else if (IsKeyword("FILEFLAGSMASK")) Next(), v.fileFlagsMask = (uint32_t)Number();
            else if (IsKeyword("FILEFLAGS")) Next(), v.fileFlags = (uint32_t)Number();
            else if (IsKeyword("FILEOS")) Next(), v.fileOS = (uint32_t)Number();
            else if (IsKeyword("FILETYPE")) Next(), v.fileType = (uint32_t)Number();
            else if (IsKeyword("FILESUBTYPE")) Next(), v.fileSubtype = (uint32_t)Number();
            else break;
        }
        Begin();
        while (!AtEnd()) {
            if (!IsKeyword("BLOCK")) Fail(Peek().where, "expected BLOCK in VERSIONINFO");
            Next();
            const Token& name = Peek();
            std::string block = String();
            if (block == "StringFileInfo") StringFileInfo(&v, name.where);
            else if (block == "VarFileInfo") VarFileInfo(&v);
            else Fail(name.where, "unknown VERSIONINFO block \"%s\"", block.c_str());
        }
        return v;
    }

    void StringFileInfo(Version* v, const std::string& where) {
        Begin();
        while (!AtEnd()) {
            if (!IsKeyword("BLOCK")) Fail(Peek().where, "expected BLOCK in StringFileInfo");
            Next();
            const Token& name = Peek();
            std::string block = String();
            if (!v->block.empty()) Fail(name.where, "StringFileInfo holds one language here");
            if (block.size() != 8 || block.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                Fail(name.where, "a string block is named by eight hex digits, not \"%s\"", block.c_str());
            v->block = block;
            Begin();
            while (!AtEnd()) {
                if (!IsKeyword("VALUE")) Fail(Peek().where, "expected VALUE in a string block");
                Next();
                std::string key = String();
                Expect(",");
                v->strings.emplace_back(key, String());
            }
        }
        if (v->block.empty()) Fail(where, "StringFileInfo without a string block");
    }

    void VarFileInfo(Version* v) {
        Begin();
        while (!AtEnd()) {
            if (!IsKeyword("VALUE")) Fail(Peek().where, "expected VALUE in VarFileInfo");
            Next();
            const Token& key = Peek();
            if (String() != "Translation") Fail(key.where, "VarFileInfo holds only Translation");
            Expect(",");
            v->language = Number();
            Expect(",");
            v->codePage = Number();
        }
    }

    void StringTable(Script* script) {
        while (!IsKeyword("BEGIN") && !IsPunct("{")) {  // memory options, LANGUAGE
            if (Peek().kind == TokenKind::End) Fail(Peek().where, "STRINGTABLE without BEGIN");
            Next();
        }
        Begin();
        while (!AtEnd()) {
            const Token& idToken = Peek();
            long id = Number();
            if (id < 0 || id > 0xFFFF) Fail(idToken.where, "string id %ld is outside 0..65535", id);
            Optional(",");
            std::string text = String();
            if (script->strings.count(id)) Fail(idToken.where, "string %ld defined twice", id);
            script->strings[id] = text;
        }
    }

    Dialog DialogResource(long id, bool extended) {
        Dialog d{};
        d.id = id;
        d.x = Number();
        Expect(",");
        d.y = Number();
        Expect(",");
        d.cx = Number();
        Expect(",");
        d.cy = Number();
        if (extended && Optional(",")) Number();  // help id
        bool hasStyle = false;
        for (;;) {
            if (IsKeyword("STYLE")) {
                Next();
                d.style = Style(0);
                hasStyle = true;
            } else if (IsKeyword("EXSTYLE")) {
                Next();
                d.exStyle = Style(0);
            } else if (IsKeyword("CAPTION")) {
                Next();
                d.caption = String();
                d.hasCaption = true;
            } else if (IsKeyword("CLASS")) {
                Next();
                d.className = String();
            } else if (IsKeyword("FONT")) {
                Next();
                d.pointSize = Number();
                Expect(",");
                d.faceName = String();
                d.hasFont = true;
                while (extended && Optional(",")) Number();  // weight, italic, charset
            } else if (IsKeyword("LANGUAGE")) {
                Next();
                Number();
                Expect(",");
                Number();
            } else if (IsKeyword("CHARACTERISTICS") || IsKeyword("VERSION")) {
                Next();
                Number();
            } else if (IsKeyword("MENU")) {
                Fail(Peek().where, "dialog menus are not supported");
            } else {
                break;
            }
        }
        if (!hasStyle) d.style = WS_POPUP | WS_BORDER | WS_SYSMENU;
        if (d.hasCaption) d.style |= WS_CAPTION;
        if (d.hasFont) d.style |= DS_SETFONT;
        Begin();
        while (!AtEnd()) d.items.push_back(Control(extended));
        return d;
    }

    Item Control(bool extended) {
        const Token& keyword = Next();
        if (keyword.kind != TokenKind::Name) Fail(keyword.where, "expected a control statement");
        Item item;
        if (keyword.text == "CONTROL") {
            TextOrResource(&item);
            Expect(",");
            item.id = Number();
            Expect(",");
            const Token& cls = Next();
            if (cls.kind == TokenKind::String || cls.kind == TokenKind::Name) item.className = cls.text;
            else Fail(cls.where, "CONTROL wants a class name");
            Expect(",");
            item.style = Style(WS_CHILD | WS_VISIBLE);
            Expect(",");
            Rectangle(&item);
            if (Optional(",")) item.exStyle = Style(0);
        } else {
            const ControlKind* kind = nullptr;
            for (const ControlKind& k : kControlKinds)
                if (keyword.text == k.keyword) kind = &k;
            if (!kind) Fail(keyword.where, "unknown control statement %s", keyword.text.c_str());
            item.className = kind->className;
            if (kind->hasText) {
                TextOrResource(&item);
                Expect(",");
            }
            item.id = Number();
            Expect(",");
            Rectangle(&item);
            item.style = WS_CHILD | WS_VISIBLE | kind->defaults;
            if (Optional(",")) item.style = Style(item.style);
            if (Optional(",")) item.exStyle = Style(0);
        }
        if (extended && Optional(",")) Number();  // help id
        if (item.id < -1 || item.id > 0xFFFF) Fail(keyword.where, "control id %ld is outside -1..65535", item.id);
        if (item.id == 0xFFFF) item.id = -1;
        return item;
    }

    void TextOrResource(Item* item) {
        if (Peek().kind == TokenKind::String) {
            item->text = String();
            item->hasText = true;
        } else {
            item->textResource = Number();
        }
    }

    void Rectangle(Item* item) {
        item->x = Number();
        Expect(",");
        item->y = Number();
        Expect(",");
        item->cx = Number();
        Expect(",");
        item->cy = Number();
    }

    std::vector<Token>& tokens_;
    const std::map<std::string, long>& defines_;
    const std::map<std::string, std::string>& textDefines_;
    std::string scriptDir_;
    size_t at_ = 0;
};

// ---------------------------------------------------------------------------
// Writing.

std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c >= 0x20 && c < 0x7F && c != '?') {
            out += (char)c;
        } else {
            char buffer[8];
            snprintf(buffer, sizeof buffer, "\\%03o", c);
            out += buffer;
        }
    }
    return out + "\"";
}

void Write(const Script& s, const std::string& input, FILE* out) {
    size_t slash = input.rfind('/');
    fprintf(out, "// Generated by plonkade-rc from %s. Do not edit.\n",
            input.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
    fprintf(out, "#include \"user/resources.h\"\n\nnamespace {\n\n");
    for (const Dialog& d : s.dialogs) {
        fprintf(out, "const user::ResourceDialogItem kDialog%ldItems[] = {\n", d.id);
        for (const Item& i : d.items)
            fprintf(out, "    {%s, 0x%08XU, 0x%08XU, %ld, %ld, %ld, %ld, %ld, %s, %ld},\n", Quote(i.className).c_str(),
                    i.style, i.exStyle, i.x, i.y, i.cx, i.cy, i.id, i.hasText ? Quote(i.text).c_str() : "nullptr",
                    i.textResource);
        if (d.items.empty()) fprintf(out, "    {}\n");
        fprintf(out, "};\n\n");
    }
    fprintf(out, "const user::ResourceDialog kDialogs[] = {\n");
    for (const Dialog& d : s.dialogs)
        fprintf(out, "    {%ld, 0x%08XU, 0x%08XU, %ld, %ld, %ld, %ld, %s, %s, %ld, %s, kDialog%ldItems, %zu},\n", d.id,
                d.style, d.exStyle, d.x, d.y, d.cx, d.cy, Quote(d.caption).c_str(),
                d.className.empty() ? "nullptr" : Quote(d.className).c_str(), d.pointSize,
                d.hasFont ? Quote(d.faceName).c_str() : "nullptr", d.id, d.items.size());
    if (s.dialogs.empty()) fprintf(out, "    {}\n");
    fprintf(out, "};\n\nconst user::ResourceString kStrings[] = {\n");
    for (const auto& [id, text] : s.strings) fprintf(out, "    {%ld, %s},\n", id, Quote(text).c_str());
    if (s.strings.empty()) fprintf(out, "    {}\n");
    fprintf(out, "};\n\n");
    for (const Icon& icon : s.icons) {
        for (size_t k = 0; k < icon.images.size(); ++k) {
            const Icon::Image& image = icon.images[k];
            fprintf(out, "const uint32_t kIcon%ldImage%zu[] = {", icon.id, k);
            for (size_t p = 0; p < image.argb.size(); ++p)
                fprintf(out, "%s0x%08XU,", p % 8 == 0 ? "\n    " : " ", image.argb[p]);
            fprintf(out, "\n};\n\n");
        }
        fprintf(out, "const user::ResourceIconImage kIcon%ldImages[] = {\n", icon.id);
        for (size_t k = 0; k < icon.images.size(); ++k)
            fprintf(out, "    {%d, %d, kIcon%ldImage%zu},\n", icon.images[k].width, icon.images[k].height, icon.id, k);
        fprintf(out, "};\n\n");
    }
    const Version& v = s.version;
    if (v.present) {
        fprintf(out, "const user::ResourceVersionString kVersionStrings[] = {\n");
        for (const auto& [key, text] : v.strings)
            fprintf(out, "    {%s, %s},\n", Quote(key).c_str(), Quote(text).c_str());
        if (v.strings.empty()) fprintf(out, "    {}\n");
        fprintf(out, "};\n\n");
        fprintf(out,
                "const user::ResourceVersion kVersion = {{%ld, %ld, %ld, %ld}, {%ld, %ld, %ld, %ld}, 0x%XU, 0x%XU, "
                "0x%XU, 0x%XU, 0x%XU, %s, %ld, %ld, kVersionStrings, %zu};\n\n",
                v.fileVersion[0], v.fileVersion[1], v.fileVersion[2], v.fileVersion[3], v.productVersion[0],
                v.productVersion[1], v.productVersion[2], v.productVersion[3], v.fileFlagsMask, v.fileFlags, v.fileOS,
                v.fileType, v.fileSubtype, Quote(v.block).c_str(), v.language, v.codePage, v.strings.size());
    }
    if (s.hasManifest) fprintf(out, "const char kManifest[] = %s;\n\n", Quote(s.manifest).c_str());
    fprintf(out, "const user::ResourceIcon kIcons[] = {\n");
    for (const Icon& icon : s.icons)
        fprintf(out, "    {%ld, kIcon%ldImages, %zu},\n", icon.id, icon.id, icon.images.size());
    if (s.icons.empty()) fprintf(out, "    {}\n");
    fprintf(out, "};\n\n");
    fprintf(out,
            "const user::ModuleResources kModuleResources = {kDialogs, %zu, kStrings, %zu, kIcons, %zu, %s, %s};\n\n"
            "// Runs at static initialisation; only stores a pointer, so it does not\n"
            "// depend on the order in which other objects are initialised.\n"
            "const bool kRegistered = (user::RegisterModuleResources(&kModuleResources), true);\n\n"
            "}  // namespace\n",
            s.dialogs.size(), s.strings.size(), s.icons.size(), v.present ? "&kVersion" : "nullptr",
            s.hasManifest ? "kManifest" : "nullptr");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> includeDirs, files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-I" && i + 1 < argc) includeDirs.push_back(argv[++i]);
        else if (a.rfind("-I", 0) == 0 && a.size() > 2) includeDirs.push_back(a.substr(2));
        else files.push_back(a);
    }
    if (files.size() != 2) {
        fprintf(stderr, "usage: plonkade-rc [-I DIR]... INPUT.rc OUTPUT.cpp\n");
        return 2;
    }
    Reader reader(includeDirs);
    reader.ReadTopFile(files[0]);
    Parser parser(reader, DirectoryOf(files[0]));
    Script script = parser.Parse();

    std::string temporary = files[1] + ".tmp";
    FILE* out = fopen(temporary.c_str(), "w");
    if (!out) Fail(files[1], "cannot write");
    Write(script, files[0], out);
    if (fclose(out) != 0 || rename(temporary.c_str(), files[1].c_str()) != 0) {
        remove(temporary.c_str());
        Fail(files[1], "cannot write");
    }
    return 0;
}
