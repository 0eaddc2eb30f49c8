// Reading an in-memory dialog template (DLGTEMPLATE or DLGTEMPLATEEX, as
// DialogBoxIndirectParamA takes it) into the record the resource compiler
// produces, so that one dialog builder serves both.
//
// The layout is the compiled resource's: the header, then three variable
// arrays of 16-bit units (menu, class, title), each either 0x0000 (none),
// 0xFFFF and an ordinal, or a zero-terminated UTF-16 string; the font when
// the style has DS_SETFONT; then the items, each starting on a 4-byte
// boundary counted from the template's start. Items name their class the
// same way (ordinals 0x80.. for the predefined ones) and end with a count
// of creation bytes, which are skipped. A menu is read past and ignored. Every read is a byte copy, so the
// template needs no particular alignment in memory. Text becomes the
// one-byte code page: characters above 0xFF read as '?'.
#include <string.h>

#include "user/dialog_internal.h"

namespace user {

namespace {

struct Reader {
    const uint8_t* base;
    size_t at = 0;

    uint16_t Word() {
        uint16_t v;
        memcpy(&v, base + at, 2);
        at += 2;
        return v;
    }
    uint32_t Dword() {
        uint32_t v;
        memcpy(&v, base + at, 4);
        at += 4;
        return v;
    }
    int16_t Short() { return (int16_t)Word(); }
    void AlignDword() { at = (at + 3) & ~(size_t)3; }
    std::string String() {
        std::string s;
        for (uint16_t c = Word(); c != 0; c = Word()) s += c <= 0xFF ? (char)c : '?';
        return s;
    }
};

// A menu, class or title array: a string, an ordinal (>= 0), or none (-1).
struct NameOrOrdinal {
    std::string text;
    int ordinal = -1;
    bool present = false;
};

NameOrOrdinal ReadName(Reader& r) {
    NameOrOrdinal n;
    uint16_t first = r.Word();
    if (first == 0) return n;
    n.present = true;
    if (first == 0xFFFF) {
        n.ordinal = r.Word();
        return n;
    }
    r.at -= 2;
    n.text = r.String();
    return n;
}

const char* PredefinedClass(int atom) {
    switch (atom) {
        case 0x80: return "BUTTON";
        case 0x81: return "EDIT";
        case 0x82: return "STATIC";
        case 0x83: return "LISTBOX";
        case 0x84: return "SCROLLBAR";
        case 0x85: return "COMBOBOX";
        default: return nullptr;
    }
}

const char* Keep(ParsedDialog* out, std::string text) {
    out->strings.push_back(std::move(text));
    return out->strings.back().c_str();
}

}  // namespace

bool ParseDialogTemplate(const void* data, ParsedDialog* out) {
    if (!data) return false;
    Reader r{static_cast<const uint8_t*>(data)};
    ResourceDialog& d = out->dialog;
    d = ResourceDialog{};
    d.id = -1;
    uint16_t version = r.Word(), signature = r.Word();
    const bool extended = version == 1 && signature == 0xFFFF;
    r.at = 0;
    if (extended) {
        r.at = 8;  // version, signature, help id
        d.exStyle = r.Dword();
        d.style = r.Dword();
    } else {
        d.style = r.Dword();
        d.exStyle = r.Dword();
    }
    int count = r.Word();
    d.x = r.Short();
    d.y = r.Short();
    d.cx = r.Short();
    d.cy = r.Short();
    ReadName(r);  // the menu: dialogs here have none
    NameOrOrdinal cls = ReadName(r);
    if (cls.ordinal >= 0) return false;  // a class atom names no class we can find
    if (cls.present) d.className = Keep(out, cls.text);
    d.caption = Keep(out, r.String());
    if (d.style & DS_SETFONT) {
        d.pointSize = r.Word();
        if (extended) r.at += 4;  // weight, italic, character set
        d.faceName = Keep(out, r.String());
    }

    out->items.assign((size_t)count, ResourceDialogItem{});
    for (ResourceDialogItem& item : out->items) {
        r.AlignDword();
        if (extended) {
            r.at += 4;  // help id
            item.exStyle = r.Dword();
            item.style = r.Dword();
        } else {
            item.style = r.Dword();
            item.exStyle = r.Dword();
        }
        item.x = r.Short();
        item.y = r.Short();
        item.cx = r.Short();
        item.cy = r.Short();
        item.id = extended ? (int)r.Dword() : (int)r.Word();
        NameOrOrdinal itemClass = ReadName(r);
        if (itemClass.ordinal >= 0) {
            item.className = PredefinedClass(itemClass.ordinal);
            if (!item.className) return false;
        } else if (itemClass.present) {
            item.className = Keep(out, itemClass.text);
        } else {
            return false;
        }
        NameOrOrdinal title = ReadName(r);
        item.text = title.ordinal >= 0 ? nullptr : Keep(out, title.text);
        item.textResource = title.ordinal;
        // Creation data: the classic count includes its own word, the extended one does not.
        uint16_t extra = r.Word();
        r.at += extended ? extra : extra > 2 ? extra - 2u : 0u;
    }
    d.items = out->items.data();
    d.itemCount = count;
    return true;
}

}  // namespace user
