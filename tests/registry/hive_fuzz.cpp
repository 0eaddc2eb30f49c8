// libFuzzer entry for the hive's text form. Any input is either refused as
// a whole (no header and no key or value: one bad line), or read with its
// bad lines named (inside the input, in order); what was read formats to a text that parses back
// cleanly to the same hive and formats to the same text again; a key and
// value added through the model survive the same trip.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "registry/hive.h"

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

bool SameEntries(const registry::HiveEntry& a, const registry::HiveEntry& b) {
    if (a.isValue != b.isValue) return false;
    if (!a.isValue) return a.text == b.text;
    return registry::NamesEqual(a.value.name, b.value.name) && a.value.type == b.value.type &&
           a.value.data == b.value.data;
}

bool SameHive(const registry::Hive& a, const registry::Hive& b) {
    if (a.preamble != b.preamble || a.keys.size() != b.keys.size()) return false;
    for (size_t i = 0; i < a.keys.size(); ++i) {
        if (a.keys[i].path != b.keys[i].path || a.keys[i].entries.size() != b.keys[i].entries.size()) return false;
        for (size_t j = 0; j < a.keys[i].entries.size(); ++j)
            if (!SameEntries(a.keys[i].entries[j], b.keys[i].entries[j])) return false;
    }
    return true;
}

registry::Hive Reparse(const std::string& text) {
    registry::Hive hive;
    registry::HiveParseResult result = registry::ParseHive(text.data(), text.size(), &hive);
    Check(result.isHive && result.badLineCount == 0);
    return hive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    registry::Hive hive;
    registry::HiveParseResult result = registry::ParseHive(reinterpret_cast<const char*>(data), size, &hive);
    // CR and LF both end lines; in UTF-16 text each line end still has one
    // such byte, so this bounds the line numbers either way.
    size_t lines = size_t(std::count(data, data + size, '\n') + std::count(data, data + size, '\r')) + 1;
    Check(result.badLines.size() <= registry::kMaxListedBadLines && result.badLines.size() <= result.badLineCount);
    Check(result.badLines.size() == std::min(result.badLineCount, registry::kMaxListedBadLines));
    for (size_t i = 0; i < result.badLines.size(); ++i) {
        const registry::HiveParseError& bad = result.badLines[i];
        Check(bad.line >= 1 && size_t(bad.line) <= lines && !bad.message.empty());
        Check(i == 0 || bad.line > result.badLines[i - 1].line);
    }
    if (!result.isHive) {
        Check(result.badLineCount == 1 && hive.keys.empty() && hive.preamble.empty());
        return 0;
    }
    std::string text = registry::FormatHive(hive);
    registry::Hive back = Reparse(text);
    Check(SameHive(hive, back));
    Check(registry::FormatHive(back) == text);

    // Change the model the way the calls do and go round again. Creating a
    // key below one that is thousands of levels deep would add a section
    // for each level (the calls name keys of a few levels only).
    std::string path = "Fuzz\\Key";
    if (!hive.keys.empty()) {
        std::string_view first = hive.keys[0].path;
        size_t slash = first.find('\\');
        if (registry::NamesEqual(first.substr(0, slash), "HKEY_CURRENT_USER") && slash != std::string_view::npos &&
            first.size() < 512)
            path = std::string(first.substr(slash + 1)) + "\\Fuzz";
    }
    registry::CreateKey(&hive, path);
    Check(registry::KeyExists(hive, path));
    const uint8_t bytes[] = {0, 1, 0x5C, 0x22, 0x0A};
    registry::SetValue(&hive, path, "a \"quoted\\\" name", 1, bytes, size % sizeof bytes);
    registry::SetValue(&hive, path, "", 3, data, size < 64 ? size : 64);
    back = Reparse(registry::FormatHive(hive));
    Check(SameHive(hive, back));
    const registry::HiveValue* v = registry::FindValue(back, path, "");
    Check(v && v->type == 3 && v->data.size() == (size < 64 ? size : 64));
    if (!registry::KeyHasSubkeys(back, path)) {
        registry::DeleteKey(&back, path);
        Check(!registry::KeyExists(back, path));
        Reparse(registry::FormatHive(back));
    }
    return 0;
}
