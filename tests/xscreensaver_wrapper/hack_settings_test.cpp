// The hive a run with settings options hands the saver: the person's hive
// with only the overridden fields of the settings record changed, read
// over the defaults as the saver reads it.
#include <gtest/gtest.h>

#include <string.h>

#include "hack_settings.h"

namespace {

const char kKey[] = "Control Panel\\Desktop\\ScreenSaver.Quib";

registry::Hive Parse(const std::string& text) {
    registry::Hive hive;
    registry::HiveParseResult result = registry::ParseHive(text.data(), text.size(), &hive);
    EXPECT_TRUE(result.isHive && result.badLineCount == 0) << text;
    return hive;
}

std::vector<uint8_t> Options(const std::string& text) {
    registry::Hive hive = Parse(text);
    const registry::HiveValue* v = registry::FindValue(hive, kKey, "Options");
    return v ? v->data : std::vector<uint8_t>();
}

const std::string kPassword =
    "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
    "\"ScreenSaveUsePassword\"=dword:00000001\n"
    "; kept by hand\n"
    "\"ScreenSave_Data\"=\"$y$j9T$salt$hash\"\n";

TEST(HackSettings, OnlyTheOverriddenFieldsChange) {
    struct Case {
        const char* name;
        const char* stored;  // the Options line, or "" for none
        SettingOverrides overrides;
        std::vector<uint8_t> want;
    };
    const Case cases[] = {
        {"nothing stored: the defaults with the ball count", "", {7, -1, -1, -1},
         {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x80, 0x3f, 7, 0, 0, 0, 1, 0, 0, 0}},
        {"every field over a stored record",
         "\"Options\"=hex:01,00,00,00,02,00,00,00,00,00,20,40,e8,03,00,00,05,00,00,00\n", {500, 0, 1, 0},
         {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x20, 0x40, 0xf4, 1, 0, 0, 0, 0, 0, 0}},
        {"the rest of a stored record kept as it is, unusual values too",
         "\"Options\"=hex:01,00,00,00,02,00,00,00,00,00,20,40,e8,03,00,00,05,00,00,00\n", {-1, 1, -1, -1},
         {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0x20, 0x40, 0xe8, 3, 0, 0, 1, 0, 0, 0}},
        {"a short stored value fills the leading fields only", "\"Options\"=hex:01,00,00,00,00,00,00,00\n",
         {-1, -1, -1, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3f, 50, 0, 0, 0, 1, 0, 0, 0}},
        {"a value too long is ignored, as the saver ignores it",
         "\"Options\"=hex:01,00,00,00,00,00,00,00,00,00,00,00,09,00,00,00,00,00,00,00,ff\n", {-1, -1, 0, -1},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3f, 50, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "REGEDIT4\n\n" + kPassword + "\n";
        if (*c.stored) text += std::string("[HKEY_CURRENT_USER\\") + kKey + "]\n" + c.stored;
        std::string out = OverriddenHiveText(Parse(text), c.overrides);
        EXPECT_EQ(Options(out), c.want) << out;
        // The rest of the hive reaches the saver as it was.
        EXPECT_NE(out.find(kPassword), std::string::npos) << out;
    }
}

}  // namespace
