// The settings record against the hive: defaults, short, long and odd
// stored values, and the exact bytes and text a save leaves.
#include <string.h>

#include "hive_fixture.h"
#include "options.h"

namespace {

// Relative to HKEY_CURRENT_USER. It has to name the same key that SaveOptions writes, which the
// expected file text further down spells out in full.
const char kKey[] = "Control Panel\\Desktop\\ScreenSaver.Quib";

// Comparing bytes instead of fields checks the record exactly as it is stored, and floats match
// only if their bits do.
std::vector<BYTE> RecordBytes(const SaverOptions& o) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&o);
    return std::vector<BYTE>(p, p + sizeof o);
}

void ExpectRecord(const SaverOptions& o, int a, int b, float c, int d, int e) {
    EXPECT_EQ(o.use640x480, a);
    EXPECT_EQ(o.useHardware, b);
    EXPECT_EQ(o.reserved, c);
    EXPECT_EQ(o.numberOfBalls, d);
    EXPECT_EQ(o.staticViewSwitch, e);
}

const SaverOptions kDefaults = {0, 1, 1.0f, 50, 1};
// Five fields of four bytes, low byte first: 0, then 1, then 1.0f as 00 00 80 3F, then 50 as 32 00
// 00 00, then 1.
const std::vector<BYTE> kDefaultBytes = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0x80, 0x3F, 0x32, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};

using OptionsTest = HiveTest;

// The tests in this file load and save records of their own, not g_options, so this looks at what
// the program itself starts with.
TEST_F(OptionsTest, ProcessRecordStartsWithTheDefaults) {
    EXPECT_EQ(RecordBytes(g_options), kDefaultBytes);
}

TEST_F(OptionsTest, LoadWithoutKeyOrValueKeepsTheRecord) {
    SaverOptions o = kDefaults;
    LoadOptions(&o);
    ExpectRecord(o, 0, 1, 1.0f, 50, 1);
    // A load that created the key when it was missing would leave a file here.
    EXPECT_FALSE(std::filesystem::exists(hive_)) << "a load writes nothing";

    // The key without the value.
    ASSERT_EQ(SetStored(kKey, "Other", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
    LoadOptions(&o);
    ExpectRecord(o, 0, 1, 1.0f, 50, 1);
}

// The stored bytes go over the start of the record without a look at type or range. A short value
// therefore changes only the leading fields, and one larger than the record changes none.
TEST_F(OptionsTest, LoadCopiesStoredBytesOverTheRecord) {
    struct Case {
        const char* what;
        DWORD type;
        std::vector<BYTE> stored;
        SaverOptions expected;
    };
    // No case stores a 7, so a 7 in the result marks a field the load did not touch.
    SaverOptions earlier = {7, 7, 7.0f, 7, 7};
    // The last four bytes, 00 00 20 40, are 2.5f with the low byte first. The record is 20 bytes
    // long, so the final two fields keep their 7s.
    std::vector<BYTE> twelve = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x40};  // 1, 0, 2.5
    SaverOptions big = {0, 2, 1.0f, 1000, 0};
    SaverOptions odd = {-1, 2, 2.5f, -5, 9};
    const Case cases[] = {
        {"12 bytes set the first three fields", REG_BINARY, twelve, {1, 0, 2.5f, 7, 7}},
        {"1000 balls and useHardware 2 load as stored", REG_BINARY, RecordBytes(big), big},
        {"any values load unchecked", REG_BINARY, RecordBytes(odd), odd},
        {"a value of another type is taken byte for byte", REG_DWORD, {5, 0, 0, 0}, {5, 7, 7.0f, 7, 7}},
        {"an empty value changes nothing", REG_BINARY, {}, earlier},
        {"24 bytes do not fit and change nothing", REG_BINARY,
         [] {
             std::vector<BYTE> v(24, 0x11);
             return v;
         }(),
         earlier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SetStored(kKey, "Options", c.type, c.stored), ERROR_SUCCESS);
        // Starts each case from the same record; otherwise "changes nothing" would be measured
        // against what the case before it loaded.
        SaverOptions o = earlier;
        LoadOptions(&o);
        EXPECT_EQ(RecordBytes(o), RecordBytes(c.expected));
    }
}

TEST_F(OptionsTest, SaveStoresTheWholeRecordAsReadableText) {
    ASSERT_EQ(SaveOptions(&kDefaults), S_OK);
    Stored s = QueryStored(kKey, "Options");
    ASSERT_EQ(s.result, ERROR_SUCCESS);
    EXPECT_EQ(s.type, DWORD(REG_BINARY));
    EXPECT_EQ(s.data, kDefaultBytes);
    // Creating the key also writes a section for each parent, top down. The value takes 14
    // characters of name and prefix plus 59 of hex, 73 in all, so it stays on one line.
    EXPECT_EQ(ReadFile(hive_),
              "REGEDIT4\n"
              "\n"
              "[HKEY_CURRENT_USER\\Control Panel]\n"
              "\n"
              "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
              "\n"
              "[HKEY_CURRENT_USER\\Control Panel\\Desktop\\ScreenSaver.Quib]\n"
              "\"Options\"=hex:00,00,00,00,01,00,00,00,00,00,80,3f,32,00,00,00,01,00,00,00\n"
              "\n");

    // A second save replaces the value in place.
    SaverOptions changed = {1, 0, 1.0f, 500, 0};
    ASSERT_EQ(SaveOptions(&changed), S_OK);
    // Starts from the defaults, which differ from the saved record in four fields, so a load that
    // did nothing would show.
    SaverOptions o = kDefaults;
    LoadOptions(&o);
    EXPECT_EQ(RecordBytes(o), RecordBytes(changed));
    EXPECT_EQ(registry_testing::OpenRegistryKeyCount(), 0) << "load and save close their keys";
}

// The record in hand starts with reserved at 1.0f, so 2.5f can only come from the hive. A save
// that wrote a constant there would lose the other tool's value.
TEST_F(OptionsTest, ReservedFromAnotherToolSurvivesLoadAndSave) {
    SaverOptions other = {0, 1, 2.5f, 50, 1};
    ASSERT_EQ(SetStored(kKey, "Options", REG_BINARY, RecordBytes(other)), ERROR_SUCCESS);
    SaverOptions o = kDefaults;
    LoadOptions(&o);
    EXPECT_EQ(o.reserved, 2.5f);
    ASSERT_EQ(SaveOptions(&o), S_OK);
    EXPECT_EQ(QueryStored(kKey, "Options").data, RecordBytes(other));
}

TEST_F(OptionsTest, SaveFailsWhenTheKeyCannotBeCreated) {
    // The hive's folder is a plain file, so nothing can be created there
    // (even for root, which no mode bit stops).
    WriteFile(dir_ + "/plain", "not a folder");
    setenv("PLONKADE_HIVE", (dir_ + "/plain/user.reg").c_str(), 1);
    EXPECT_EQ(SaveOptions(&kDefaults), E_FAIL);
    // Values unlike the defaults, so a failed load that filled in the defaults would be noticed.
    SaverOptions o = {3, 3, 3.0f, 3, 3};
    LoadOptions(&o);
    ExpectRecord(o, 3, 3, 3.0f, 3, 3);
    // The failing paths must give back their handles too, not just the successful ones.
    EXPECT_EQ(registry_testing::OpenRegistryKeyCount(), 0);
}

}  // namespace
