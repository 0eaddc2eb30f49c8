// The hive file: where it lives, its modes, hand edits kept, bad files set
// aside, concurrent writers, and a crash in the middle of a write.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hive_fixture.h"
#include "options.h"
#include "registry/hive.h"

namespace {

using HiveFile = HiveTest;

// The fourth number is numberOfBalls. The five fields take 20 bytes, the size of the stored value,
// so whole structs can be compared with memcmp.
const SaverOptions kDefaults = {0, 1, 1.0f, 50, 1};

// Gives the permission bits with setuid, setgid and sticky, or -1 when there is no such file,
// which matches no expected mode.
int Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

TEST_F(HiveFile, PathComesFromTheEnvironment) {
    struct Case {
        const char* hive;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // Null stands for an unset variable, "" for one set but empty; both fall through to the next
    // choice. A relative XDG_CONFIG_HOME is ignored as well.
    const Case cases[] = {
        {"/h/user.reg", "/xdg", "/home/u", "/h/user.reg"},
        {"", "/xdg", "/home/u", "/xdg/plonkade/user.reg"},
        {nullptr, "", "/home/u", "/home/u/.config/plonkade/user.reg"},
        {nullptr, "relative", "/home/u", "/home/u/.config/plonkade/user.reg"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/plonkade/user.reg"},
    };
    // The old values are copied, because the pointers getenv returned may not survive the setenv
    // calls below. xdgWas is used later just to tell unset from empty.
    std::string home = getenv("HOME") ? getenv("HOME") : "";
    const char* xdgWas = getenv("XDG_CONFIG_HOME");
    std::string xdg = xdgWas ? xdgWas : "";
    auto set = [](const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    };
    for (const Case& c : cases) {
        set("PLONKADE_HIVE", c.hive);
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(registry_testing::HivePath(), c.expected);
    }
    setenv("HOME", home.c_str(), 1);
    set("XDG_CONFIG_HOME", xdgWas ? xdg.c_str() : nullptr);
}

TEST_F(HiveFile, FoldersAre0700AndFilesAre0600) {
    // With nothing masked, the modes seen are those the code asked for. A mask of 077 would make a
    // careless 0666 look like 0600.
    mode_t was = umask(0);
    // Neither folder exists yet, so saving has to create both, each with the right mode.
    std::string nested = dir_ + "/a/b";
    setenv("PLONKADE_HIVE", (nested + "/user.reg").c_str(), 1);
    EXPECT_EQ(SaveOptions(&kDefaults), S_OK);
    umask(was);
    EXPECT_EQ(Mode(dir_ + "/a"), 0700);
    EXPECT_EQ(Mode(nested), 0700);
    EXPECT_EQ(Mode(nested + "/user.reg"), 0600);
    EXPECT_EQ(Mode(nested + "/user.reg.lock"), 0600);

    // A hive reached through a symlink is written through it.
    std::string target = dir_ + "/real.reg";
    WriteFile(target, "REGEDIT4\n");
    std::filesystem::create_directories(folder_);
    std::filesystem::create_symlink(target, hive_);
    setenv("PLONKADE_HIVE", hive_.c_str(), 1);
    EXPECT_EQ(SaveOptions(&kDefaults), S_OK);
    // Renaming a new file over the link would leave a plain file here and the target still holding
    // just its header.
    EXPECT_TRUE(std::filesystem::is_symlink(hive_));
    EXPECT_NE(ReadFile(target).find("\"Options\"=hex:"), std::string::npos);
}

TEST_F(HiveFile, SaveKeepsWhatWasEditedByHand) {
    const std::string edited =
        "REGEDIT4\n"
        "\n"
        "; my settings, edited by hand\n"
        "\n"
        "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
        "\"ScreenSaveUsePassword\"=dword:00000000\n"
        "\n"
        "[HKEY_CURRENT_USER\\Control Panel\\Desktop\\ScreenSaver.Quib]\n"
        "; 300 balls, software only\n"
        "\"Options\"=hex:00,00,00,00,00,00,00,00,00,00,80,3f,2c,01,00,00,01,00,00,00\n"
        "\"Note\"=\"keep me\"\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Other]\n"
        "\"Blob\"=hex(7):61,00,\\\n"
        "  00\n";
    WriteFile(hive_, edited);
    SaverOptions o = kDefaults;
    LoadOptions(&o);
    // The fourth group of four bytes, low byte first: 2c,01,00,00 is 0x012C, which is 300.
    EXPECT_EQ(o.numberOfBalls, 300);
    EXPECT_EQ(o.useHardware, 0);
    o.numberOfBalls = 20;
    ASSERT_EQ(SaveOptions(&o), S_OK);
    std::string expected = edited;
    // 20 is 0x14, so two bytes of the value change and the rest of the line stays.
    expected.replace(expected.find("2c,01"), 5, "14,00");
    // The one other difference: the wrapped hex value comes back on a single line, though its key
    // was not touched. Comments, blank lines and unknown values are expected back as they were.
    expected.replace(expected.find("61,00,\\\n  00"), 12, "61,00,00");
    EXPECT_EQ(ReadFile(hive_), expected);
}

TEST_F(HiveFile, UnreadableHiveIsKeptAsideAndDefaultsUsed) {
    struct Case {
        const char* what;
        std::string text;
        int line;
    };
    const Case cases[] = {
        {"truncated in a hex line",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop\\ScreenSaver.Quib]\n"
         "\"Options\"=hex:01,00,00,00,02,00,00,00,00,00,80,3f,\\\n  32,00,",
         4},  // the line the value starts on
        {"garbled", std::string("REGEDIT4\n\n\x7f\x45\x4c\x46\x02\x01\x01\0\0\0", 17), 3},
        {"not a hive", "<?xml version=\"1.0\"?>\n<settings/>\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty folder, since the names in it are counted below.
        std::filesystem::remove_all(folder_);
        WriteFile(hive_, c.text);

        testing::internal::CaptureStderr();
        SaverOptions o = kDefaults;
        LoadOptions(&o);
        std::string said = testing::internal::GetCapturedStderr();
        // LoadOptions leaves the caller's values in place when there is nothing to read.
        EXPECT_EQ(memcmp(&o, &kDefaults, sizeof o), 0);

        std::vector<std::string> names = FolderNames();
        ASSERT_EQ(names.size(), 2u);  // the bad file and the lock
        // The names are sorted, and "bad" comes before "lock".
        const std::string& bad = names[0];
        EXPECT_EQ(bad.rfind("user.reg.bad-", 0), 0u) << bad;
        // The time stamp differs from run to run, so its length is checked against a sample name.
        EXPECT_EQ(bad.size(), std::string("user.reg.bad-20261222T013000").size()) << bad;
        EXPECT_EQ(names[1], "user.reg.lock");
        EXPECT_EQ(ReadFile(folder_ + "/" + bad), c.text) << "kept byte for byte";

        // One line of complaint that names the hive, the line where parsing failed and the place
        // where the file was kept.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(hive_ + ": line " + std::to_string(c.line) + ":"), std::string::npos) << said;
        EXPECT_NE(said.find(folder_ + "/" + bad), std::string::npos) << said;

        // Later calls run on a fresh hive and leave the kept file alone.
        testing::internal::CaptureStderr();
        // The bad file has been moved away, so this save makes a new hive and has nothing to
        // report.
        EXPECT_EQ(SaveOptions(&kDefaults), S_OK);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(ReadFile(folder_ + "/" + bad), c.text);
        EXPECT_EQ(QueryStored("Control Panel\\Desktop\\ScreenSaver.Quib", "Options").data.size(), 20u);
    }
}

TEST_F(HiveFile, ASecondBadFileInTheSameSecondGetsItsOwnName) {
    testing::internal::CaptureStderr();
    // Names carry the time to the second, so two loads this close together will normally want the
    // same one.
    for (int i = 0; i < 2; ++i) {
        WriteFile(hive_, "garbage " + std::to_string(i));
        SaverOptions o = kDefaults;
        LoadOptions(&o);
    }
    testing::internal::GetCapturedStderr();
    std::vector<std::string> names = FolderNames();
    ASSERT_EQ(names.size(), 3u);
    // A set, because nothing here depends on which of the two names sorts first.
    std::set<std::string> contents = {ReadFile(folder_ + "/" + names[0]), ReadFile(folder_ + "/" + names[1])};
    EXPECT_EQ(contents, (std::set<std::string>{"garbage 0", "garbage 1"}));
}

// Each write adds one value to a file that the other process is changing too. If a writer saved an
// outdated copy, the other's value would vanish and the counts below would fall short.
TEST_F(HiveFile, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kWrites = 200;
    std::vector<pid_t> children;
    for (const char* key : {"Writer\\One", "Writer\\Two"}) {
        pid_t pid = fork();
        if (pid == 0) {
            // The child drops the registry state it inherited through fork and starts from the
            // file.
            registry_testing::ResetRegistry();
            for (int i = 0; i < kWrites; ++i) {
                std::string name = "v" + std::to_string(i);
                DWORD value = DWORD(i);
                if (SetStored(key, name.c_str(), REG_DWORD,
                              std::vector<BYTE>((BYTE*)&value, (BYTE*)&value + 4)) != ERROR_SUCCESS)
                    _exit(1);
            }
            // _exit keeps the child from running on into the rest of the test program.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The raw status is zero only for a normal exit with code 0.
        EXPECT_EQ(status, 0);
    }
    // Read the file once: it is what both writers had to agree on.
    std::string text = ReadFile(hive_);
    registry::Hive hive;
    registry::HiveParseError error{};
    ASSERT_TRUE(registry::ParseHive(text.data(), text.size(), &hive, &error)) << error.message;
    for (const char* key : {"Writer\\One", "Writer\\Two"}) {
        int found = 0;
        for (int i = 0; i < kWrites; ++i) {
            const registry::HiveValue* v = registry::FindValue(hive, key, "v" + std::to_string(i));
            // The bytes of a DWORD, low byte first: 199 is C7,00,00,00. A missing value gives a
            // null pointer and adds nothing.
            found += v && v->type == REG_DWORD && v->data == std::vector<uint8_t>{BYTE(i), BYTE(i >> 8), 0, 0};
        }
        EXPECT_EQ(found, kWrites) << key;
    }
    // No temporary file may remain after 400 writes.
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"user.reg", "user.reg.lock"}));
}

TEST_F(HiveFile, CrashBeforeTheRenameLeavesTheOldHiveWhole) {
    ASSERT_EQ(SaveOptions(&kDefaults), S_OK);
    const std::string before = ReadFile(hive_);

    registry_testing::StopNextHiveWriteBeforeRename();
    SaverOptions changed = {1, 0, 1.0f, 7, 0};
    EXPECT_EQ(SaveOptions(&changed), S_OK) << "the value write's failure goes unnoticed, by design";
    // The new text goes to a file of its own and takes the hive's name only in the rename, so
    // stopping before it leaves the old text untouched.
    EXPECT_EQ(ReadFile(hive_), before);
    std::vector<std::string> names = FolderNames();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[2].rfind("user.reg.tmp-", 0), 0u) << "the dead writer's file is left";
    // The 7 of changed, low byte first: the temporary file had already received the new value.
    EXPECT_NE(ReadFile(folder_ + "/" + names[2]).find("07,00,00,00"), std::string::npos);

    // Filled with values that differ from the defaults in each field, so a match shows that all
    // five were loaded.
    SaverOptions o = {9, 9, 9.0f, 9, 9};
    LoadOptions(&o);
    EXPECT_EQ(memcmp(&o, &kDefaults, sizeof o), 0);

    // The next writer clears it away and writes normally.
    ASSERT_EQ(SaveOptions(&changed), S_OK);
    // The left-over temporary file is gone and the new writer left none of its own.
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"user.reg", "user.reg.lock"}));
    LoadOptions(&o);
    EXPECT_EQ(memcmp(&o, &changed, sizeof o), 0);
}

}  // namespace
