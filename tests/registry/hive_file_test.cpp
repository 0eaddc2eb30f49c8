// The hive file: where it lives, its modes, hand edits kept, damaged files
// and headers salvaged and copied, files that are no hive set aside (or
// left alone), files that cannot be read or written reported once,
// symlinks kept, concurrent writers, a lock held too long, and a crash in
// the middle of a write.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "hive_fixture.h"
#include "modules/screensave_password.h"
#include "options.h"
#include "registry/hive.h"
#include "registry/hive_file.h"

namespace {

// The fourth number is numberOfBalls. The five fields take 20 bytes, the size of the stored value,
// so whole structs can be compared with memcmp.
const SaverOptions kDefaults = {0, 1, 1.0f, 50, 1};

class HiveFile : public HiveTest {
protected:
    // Loads the settings, starting from defaults, from a fresh folder that
    // holds only a hive of this text; what was said on stderr.
    std::string LoadFromOnly(const std::string& text, SaverOptions* o) {
        std::filesystem::remove_all(folder_);
        WriteFile(hive_, text);
        testing::internal::CaptureStderr();
        *o = kDefaults;
        LoadOptions(o);
        return testing::internal::GetCapturedStderr();
    }
};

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

TEST_F(HiveFile, AFileThatIsNoHiveIsKeptAsideAndDefaultsUsed) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"garbled", std::string("\x7f\x45\x4c\x46\x02\x01\x01\0\0\0\nREGEDIT4\n", 19)},
        {"not a hive", "<?xml version=\"1.0\"?>\n<settings/>\n"},
        {"an INI file", "[Desktop Entry]\nName=Plonkade\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaverOptions o;
        std::string said = LoadFromOnly(c.text, &o);
        EXPECT_EQ(memcmp(&o, &kDefaults, sizeof o), 0);

        std::vector<std::string> names = FolderNames();
        ASSERT_EQ(names.size(), 2u);  // the bad file and the lock
        const std::string& bad = names[0];
        EXPECT_EQ(bad.rfind("user.reg.bad-", 0), 0u) << bad;
        EXPECT_EQ(bad.size(), std::string("user.reg.bad-20261222T013000").size()) << bad;
        EXPECT_EQ(names[1], "user.reg.lock");
        EXPECT_EQ(ReadFile(folder_ + "/" + bad), c.text) << "kept byte for byte";

        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(hive_ + ": line 1:"), std::string::npos) << said;
        EXPECT_NE(said.find(folder_ + "/" + bad), std::string::npos) << said;

        // Later calls run on a fresh hive and leave the kept file alone.
        testing::internal::CaptureStderr();
        EXPECT_EQ(SaveOptions(&kDefaults), S_OK);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(ReadFile(folder_ + "/" + bad), c.text);
        EXPECT_EQ(QueryStored("Control Panel\\Desktop\\ScreenSaver.Quib", "Options").data.size(), 20u);
    }
}

const char kDesktop[] = "Control Panel\\Desktop";
const char kOptionsKey[] = "Control Panel\\Desktop\\ScreenSaver.Quib";

// Settings of 300 balls and a password set, as the programs write them.
const std::string kGoodHive =
    "REGEDIT4\n"
    "\n"
    "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
    "\"ScreenSaveUsePassword\"=dword:00000001\n"
    "\"ScreenSave_Data\"=\"$6$salt$hash\"\n"
    "\n"
    "[HKEY_CURRENT_USER\\Control Panel\\Desktop\\ScreenSaver.Quib]\n"
    "\"Options\"=hex:00,00,00,00,01,00,00,00,00,00,80,3f,2c,01,00,00,01,00,00,00\n"
    "\n";

TEST_F(HiveFile, AStrayLineCostsOnlyItselfAndIsWrittenOutOnTheNextSave) {
    struct Case {
        const char* what;
        std::string text;
        int line;
    };
    std::string middle = kGoodHive;
    middle.insert(middle.find("\"ScreenSave_Data\""), "ScreenSaveUsePassword=0\n");
    const Case cases[] = {
        {"garbage appended", kGoodHive + "garbage\n", 10},
        {"a bad line between the password values", middle, 5},
        {"a value cut short at the end", kGoodHive + "\"Other\"=hex:01,02,\\\n", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaverOptions o;
        std::string said = LoadFromOnly(c.text, &o);
        EXPECT_EQ(o.numberOfBalls, 300);
        EXPECT_EQ(QueryStored(kDesktop, "ScreenSaveUsePassword").data, (std::vector<BYTE>{1, 0, 0, 0}));
        EXPECT_EQ(QueryStored(kDesktop, "ScreenSave_Data").data.size(), 13u);

        EXPECT_NE(said.find(hive_ + ": line " + std::to_string(c.line) + ":"), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << "the line, and what became of the file: " << said;
        std::vector<std::string> names = FolderNames();
        ASSERT_EQ(names.size(), 2u) << said;
        EXPECT_EQ(names[0], "user.reg");
        EXPECT_EQ(ReadFile(hive_), c.text) << "a read changes nothing";
        const std::string copy = names[1];
        EXPECT_EQ(copy.rfind("user.reg.bad-", 0), 0u) << copy;
        EXPECT_NE(said.find(folder_ + "/" + copy), std::string::npos) << said;
        EXPECT_EQ(ReadFile(folder_ + "/" + copy), c.text) << "kept byte for byte";

        // Another process reading the same file says so again but keeps no
        // second copy.
        registry_testing::ResetRegistry();
        testing::internal::CaptureStderr();
        LoadOptions(&o);
        said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(folder_ + "/" + copy), std::string::npos) << said;
        EXPECT_EQ(FolderNames(), names);

        // The next save writes the salvaged hive back without the bad line.
        o.numberOfBalls = 20;
        testing::internal::CaptureStderr();
        ASSERT_EQ(SaveOptions(&o), S_OK);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        std::string expected = kGoodHive;
        expected.replace(expected.find("2c,01"), 5, "14,00");
        EXPECT_EQ(ReadFile(hive_), expected);
        EXPECT_EQ(ReadFile(folder_ + "/" + copy), c.text);
    }
}

// UTF-8 text as UTF-16LE with a byte-order mark and CRLF line ends, as the
// registry editor writes its exports today (ASCII is enough here).
std::string RegistryEditorExport(const std::string& text) {
    std::string out = "\xFF\xFE";
    for (char c : text) {
        if (c == '\n') out += std::string("\r\0", 2);
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

std::string Version5(std::string text) { return text.replace(0, 8, "Windows Registry Editor Version 5.00"); }

TEST_F(HiveFile, AForeignOrDamagedHeaderCostsAtMostItself) {
    struct Case {
        const char* what;
        std::string text;
        bool damaged;  // named and copied; otherwise nothing is said
    };
    std::string crOnly = kGoodHive;
    std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
    const Case cases[] = {
        {"the registry editor's own export", RegistryEditorExport(Version5(kGoodHive)), false},
        {"version 5 in UTF-8", Version5(kGoodHive), false},
        {"lower case", "regedit4" + kGoodHive.substr(8), false},
        {"a blank line first", "\n" + kGoodHive, false},
        {"CR line ends", crOnly, false},
        {"a NUL after the header", std::string("REGEDIT4\0", 9) + kGoodHive.substr(8), true},
        {"a bit flipped in the header", "REGEDIT5" + kGoodHive.substr(8), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaverOptions o;
        std::string said = LoadFromOnly(c.text, &o);
        EXPECT_EQ(o.numberOfBalls, 300);
        EXPECT_EQ(QueryStored(kDesktop, "ScreenSaveUsePassword").data, (std::vector<BYTE>{1, 0, 0, 0}));
        EXPECT_EQ(QueryStored(kDesktop, "ScreenSave_Data").data.size(), 13u);
        EXPECT_EQ(ReadFile(hive_), c.text) << "a read changes nothing";
        std::vector<std::string> names = FolderNames();
        if (c.damaged) {
            EXPECT_NE(said.find(hive_ + ": line 1: the first line is not the REGEDIT4 header"), std::string::npos)
                << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
            ASSERT_EQ(names.size(), 2u) << said;
            EXPECT_EQ(ReadFile(folder_ + "/" + names[1]), c.text) << "the copy";
        } else {
            EXPECT_EQ(said, "");
            EXPECT_EQ(names, std::vector<std::string>{"user.reg"});
        }
        // A save writes REGEDIT4 text, the settings and the password kept.
        o.numberOfBalls = 20;
        ASSERT_EQ(SaveOptions(&o), S_OK);
        std::string expected = kGoodHive;
        expected.replace(expected.find("2c,01"), 5, "14,00");
        EXPECT_EQ(ReadFile(hive_), expected);
    }
}

// Runs body in a child process as a user whom mode bits bind (nobody, when
// the tests run as root). Its result is the child's exit code; what the
// child printed on stderr is *said.
int AsUnprivileged(const std::function<int()>& body, std::string* said) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 2);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        registry_testing::ResetRegistry();
        _exit(body());
    }
    close(fds[1]);
    said->clear();
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) said->append(buf, size_t(n));
    close(fds[0]);
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder the unprivileged child owns, on a path it can walk.
void GiveToUnprivileged(const std::string& dir, const std::string& folder) {
    std::filesystem::create_directories(folder);
    chmod(dir.c_str(), 0755);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    }
}

// Loads twice and saves once; 0 when the loads kept the defaults and the
// save failed, as an unreadable hive must have it.
int LoadTwiceAndFailToSave() {
    SaverOptions o = kDefaults;
    LoadOptions(&o);
    LoadOptions(&o);
    bool kept = memcmp(&o, &kDefaults, sizeof o) == 0;
    return kept && SaveOptions(&kDefaults) == E_FAIL ? 0 : 1;
}

TEST_F(HiveFile, AHiveThatCannotBeReadIsReportedOnceAndNeverMoved) {
    alarm(60);  // a FIFO opened for reading blocks until a writer comes
    struct Case {
        const char* what;
        std::function<std::string()> make;  // the hive path to use
        const char* says;
    };
    const Case cases[] = {
        {"a folder",
         [&] {
             std::filesystem::create_directories(hive_);
             return hive_;
         },
         "it is a folder"},
        {"a FIFO",
         [&] {
             std::filesystem::create_directories(folder_);
             mkfifo(hive_.c_str(), 0600);
             return hive_;
         },
         "not a regular file"},
        {"a path under a regular file",
         [&] {
             WriteFile(folder_ + "/plain", "not a folder");
             return folder_ + "/plain/user.reg";
         },
         "not a folder"},
        {"a loop of links",
         [&] {
             std::filesystem::create_directories(folder_);
             std::filesystem::create_symlink("user.reg", hive_);
             return hive_;
         },
         "loop of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder_);
        registry_testing::ResetRegistry();
        std::string path = c.make();
        setenv("PLONKADE_HIVE", path.c_str(), 1);
        std::vector<std::string> before = FolderNames();

        testing::internal::CaptureStderr();
        int result = LoadTwiceAndFailToSave();
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << "once for the reads, once for the save: " << said;
        EXPECT_NE(said.find(path + ": cannot read it: "), std::string::npos) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_NE(said.find("the change is not saved"), std::string::npos) << said;
        std::vector<std::string> after = FolderNames();
        after.erase(std::remove(after.begin(), after.end(), "user.reg.lock"), after.end());
        EXPECT_EQ(after, before) << "nothing moved aside or replaced";
    }
    alarm(0);

    // A file the user may not read.
    std::filesystem::remove_all(folder_);
    setenv("PLONKADE_HIVE", hive_.c_str(), 1);
    GiveToUnprivileged(dir_, folder_);
    WriteFile(hive_, kGoodHive);
    chmod(hive_.c_str(), 0);
    std::string said;
    EXPECT_EQ(AsUnprivileged(LoadTwiceAndFailToSave, &said), 0) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    EXPECT_NE(said.find(hive_ + ": cannot read it: Permission denied"), std::string::npos) << said;
    EXPECT_EQ(ReadFile(hive_), kGoodHive);
    EXPECT_EQ(Mode(hive_), 0);
}

TEST_F(HiveFile, AFailedSaveSaysWhyAndReportsTheFailure) {
    // The key exists, so only the value's write reaches the file, and the
    // folder no longer takes new files.
    GiveToUnprivileged(dir_, folder_);
    std::string said;
    ASSERT_EQ(AsUnprivileged([] { return SaveOptions(&kDefaults) == S_OK ? 0 : 1; }, &said), 0) << said;
    std::string before = ReadFile(hive_);
    chmod(folder_.c_str(), 0500);
    SaverOptions changed = {1, 0, 1.0f, 7, 0};
    EXPECT_EQ(AsUnprivileged([&] { return SaveOptions(&changed) == E_FAIL ? 0 : 1; }, &said), 0) << said;
    chmod(folder_.c_str(), 0700);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(hive_ + ": the change is not saved: cannot create "), std::string::npos) << said;
    EXPECT_NE(said.find("Permission denied"), std::string::npos) << said;
    EXPECT_EQ(ReadFile(hive_), before);
}

TEST_F(HiveFile, ASymlinkedHiveStaysALinkAndTheFileItNamesIsLocked) {
    struct Case {
        const char* what;
        const char* link;      // as stored in the link, relative to the hive's folder
        const char* contents;  // of the file it names; null: there is none
    };
    const Case cases[] = {
        {"a dangling link", "../elsewhere/real.reg", nullptr},
        {"a link to a damaged hive", "../elsewhere/real.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\A]\nbad\n"},
        {"a link to a good hive", "../elsewhere/real.reg", "REGEDIT4\n"},
    };
    const std::string elsewhere = dir_ + "/elsewhere";
    const std::string target = elsewhere + "/real.reg";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder_);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(folder_);
        std::filesystem::create_symlink(c.link, hive_);
        if (c.contents) WriteFile(target, c.contents);

        testing::internal::CaptureStderr();
        SaverOptions o = kDefaults;
        LoadOptions(&o);
        EXPECT_EQ(SaveOptions(&kDefaults), S_OK);
        testing::internal::GetCapturedStderr();

        EXPECT_TRUE(std::filesystem::is_symlink(hive_));
        EXPECT_EQ(std::filesystem::read_symlink(hive_), c.link);
        EXPECT_NE(ReadFile(target).find("\"Options\"=hex:"), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(target + ".lock"));
        EXPECT_EQ(FolderNames(), (std::vector<std::string>{"user.reg"})) << "no lock or copy beside the link";
    }
}

TEST_F(HiveFile, AFileThatIsNoHiveIsLeftAloneWhenLinkedOrReadOnly) {
    const std::string elsewhere = dir_ + "/elsewhere";
    const std::string notes = elsewhere + "/notes.txt";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string file;   // what is left alone
        std::string named;  // as the messages name it
        const char* reads;  // what the reads say, once
        const char* save;   // and the failed save
    };
    const Case cases[] = {
        {"a link to another file",
         [&] {
             WriteFile(notes, "my notes\n");
             std::filesystem::create_directories(folder_);
             std::filesystem::create_symlink("../elsewhere/notes.txt", hive_);
         },
         notes, "/elsewhere/notes.txt", "user.reg: it is a link to ", "user.reg: the change is not saved: it is a link to "},
        {"a read-only file",
         [&] {
             WriteFile(hive_, "my notes\n");
             chmod(hive_.c_str(), 0444);
         },
         hive_, hive_, "user.reg: line 1: not registry text", "user.reg: the change is not saved: it is read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder_);
        std::filesystem::remove_all(elsewhere);
        registry_testing::ResetRegistry();
        c.make();
        std::vector<std::string> before = FolderNames();

        testing::internal::CaptureStderr();
        SaverOptions o = kDefaults;
        LoadOptions(&o);
        LoadOptions(&o);
        EXPECT_EQ(memcmp(&o, &kDefaults, sizeof o), 0);
        EXPECT_EQ(SaveOptions(&kDefaults), E_FAIL);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << "once for the reads, once for the save: " << said;
        EXPECT_NE(said.find(c.reads), std::string::npos) << said;
        EXPECT_NE(said.find(c.save), std::string::npos) << said;
        EXPECT_NE(said.find(c.named), std::string::npos) << said;
        EXPECT_EQ(ReadFile(c.file), "my notes\n");
        std::vector<std::string> after = FolderNames();
        after.erase(std::remove(after.begin(), after.end(), "user.reg.lock"), after.end());
        EXPECT_EQ(after, before) << "nothing moved, replaced or added";
        if (std::filesystem::exists(elsewhere)) {
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere), {}), 1) << "nothing beside it";
        }
    }
    EXPECT_EQ(Mode(hive_), 0444);
}

// As the user it belongs to (0444), and as another user (a file of root's
// in the user's own folder, which a rename could replace).
TEST_F(HiveFile, AHiveTheUserMayNotWriteIsNotReplaced) {
    WriteFile(hive_, kGoodHive);
    chmod(hive_.c_str(), 0444);
    SaverOptions changed = {1, 0, 1.0f, 7, 0};
    testing::internal::CaptureStderr();
    SaverOptions o = kDefaults;
    LoadOptions(&o);
    EXPECT_EQ(o.numberOfBalls, 300) << "it is read as ever";
    EXPECT_EQ(SaveOptions(&changed), E_FAIL);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "plonkade: registry hive " + hive_ + ": the change is not saved: " + hive_ + " is read-only\n");
    EXPECT_EQ(ReadFile(hive_), kGoodHive);
    EXPECT_EQ(Mode(hive_), 0444);

    if (geteuid() != 0) return;  // only root can give the file to another user
    chmod(hive_.c_str(), 0644);
    std::filesystem::remove(hive_ + ".lock");
    GiveToUnprivileged(dir_, folder_);
    EXPECT_EQ(AsUnprivileged([&] { return SaveOptions(&changed) == E_FAIL ? 0 : 1; }, &said), 0) << said;
    EXPECT_EQ(said, "plonkade: registry hive " + hive_ + ": the change is not saved: " + hive_ + " is read-only\n");
    EXPECT_EQ(ReadFile(hive_), kGoodHive);
    struct stat st;
    ASSERT_EQ(stat(hive_.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(HiveFile, ADamagedHiveThatCannotBeCopiedIsReportedOncePerProcess) {
    GiveToUnprivileged(dir_, folder_);
    WriteFile(hive_, kGoodHive + "garbage\n");
    chmod(hive_.c_str(), 0644);
    chmod(folder_.c_str(), 0500);  // no copy can be made beside it
    std::string said;
    int result = AsUnprivileged(
        [] {
            SaverOptions o = kDefaults;
            for (int i = 0; i < 3; ++i) LoadOptions(&o);
            return o.numberOfBalls == 300 && SaveOptions(&kDefaults) == E_FAIL ? 0 : 1;
        },
        &said);
    chmod(folder_.c_str(), 0700);
    EXPECT_EQ(result, 0) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 3) << "the line, what became of the file, the save: " << said;
    EXPECT_NE(said.find(hive_ + ": line 10: not a key"), std::string::npos) << said;
    EXPECT_NE(said.find("cannot keep a copy of the file (Permission denied)"), std::string::npos) << said;
    EXPECT_NE(said.find("the change is not saved"), std::string::npos) << said;
    EXPECT_EQ(ReadFile(hive_), kGoodHive + "garbage\n");
}

// The lock and the copies are files the hive's folder holds by name; what
// is not a regular file there is never opened or waited on.
TEST_F(HiveFile, ALockOrCopyThatIsNoRegularFileIsRefusedWithoutBlocking) {
    alarm(60);  // a FIFO opened for reading blocks until a writer comes
    const std::string lock = hive_ + ".lock";
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* says;  // what the failed save says; null: the save works
    };
    const Case cases[] = {
        {"a FIFO as the lock", [&] { mkfifo(lock.c_str(), 0600); }, "it is a FIFO, not a regular file"},
        {"a folder as the lock", [&] { std::filesystem::create_directories(lock); }, "it is a folder"},
        {"a link to a device as the lock", [&] { std::filesystem::create_symlink("/dev/null", lock); },
         "it is a device, not a regular file"},
        {"a FIFO under a copy's name", [&] { mkfifo((hive_ + ".bad-20260101T000000").c_str(), 0600); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder_);
        registry_testing::ResetRegistry();
        WriteFile(hive_, kGoodHive);
        c.make();
        SaverOptions o = kDefaults;
        SaverOptions changed = {1, 0, 1.0f, 7, 0};
        testing::internal::CaptureStderr();
        LoadOptions(&o);
        EXPECT_EQ(o.numberOfBalls, 300) << "a reader takes no lock";
        HRESULT saved = SaveOptions(&changed);
        std::string said = testing::internal::GetCapturedStderr();
        if (!c.says) {
            EXPECT_EQ(saved, S_OK);
            EXPECT_EQ(said, "");
            continue;
        }
        EXPECT_EQ(saved, E_FAIL);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("the change is not saved: cannot lock " + lock + ": " + c.says), std::string::npos)
            << said;
        EXPECT_EQ(ReadFile(hive_), kGoodHive);
    }
    alarm(0);
    // A damaged hive with a FIFO under a copy's name gets a copy of its own.
    registry_testing::ResetRegistry();
    WriteFile(hive_, kGoodHive + "garbage\n");
    SaverOptions o = kDefaults;
    testing::internal::CaptureStderr();
    LoadOptions(&o);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(" is kept as " + hive_ + ".bad-"), std::string::npos) << said;
    EXPECT_EQ(FolderNames().size(), 4u) << "the hive, the lock, the FIFO and the copy";
}

// Names a user could give by mistake (a value with a newline pasted into
// PLONKADE_HIVE) still make one line per report, with the name escaped.
TEST_F(HiveFile, APathWithControlCharactersIsShownOnOneLine) {
    WriteFile(dir_ + "/a\nb", "a regular file");
    std::string path = dir_ + "/a\nb/user\t.reg";
    setenv("PLONKADE_HIVE", path.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadTwiceAndFailToSave(), 0);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    EXPECT_NE(said.find(dir_ + "/a\\nb/user\\t.reg: cannot read it: "), std::string::npos) << said;
    EXPECT_NE(said.find(dir_ + "/a\\nb/user\\t.reg: the change is not saved: "), std::string::npos) << said;
}

TEST_F(HiveFile, ALockHeldElsewhereFailsAChangeAfterABoundedWaitAndNeverHoldsUpAReader) {
    WriteFile(hive_, kGoodHive);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        int fd = open((hive_ + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
        (void)!write(ready[1], "x", 1);
        sleep(120);
        _exit(0);
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);

    // Readers do not wait: a hive is read, and a file that is no hive is
    // not moved from under the lock's holder (said once).
    registry_testing::ResetRegistry();
    SaverOptions o = kDefaults;
    LoadOptions(&o);
    EXPECT_EQ(o.numberOfBalls, 300);
    WriteFile(hive_, "garbage\n");
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) LoadOptions(&o);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("another process holds its lock, so it is left in place"), std::string::npos) << said;
    EXPECT_EQ(ReadFile(hive_), "garbage\n");
    EXPECT_EQ(registry_testing::HiveLockPauses(), 0) << "a reader waited for the lock";

    // A change waits, and then fails.
    WriteFile(hive_, kGoodHive);
    SaverOptions changed = {1, 0, 1.0f, 7, 0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(SaveOptions(&changed), E_FAIL);
    said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(hive_ + ": the change is not saved: another process has held its lock"), std::string::npos)
        << said;
    EXPECT_EQ(ReadFile(hive_), kGoodHive);
    EXPECT_GT(registry_testing::HiveLockPauses(), 0);

    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(SaveOptions(&changed), S_OK);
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

TEST_F(HiveFile, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kWrites = 200;
    std::vector<pid_t> children;
    for (const char* key : {"Writer\\One", "Writer\\Two"}) {
        pid_t pid = fork();
        if (pid == 0) {
            registry_testing::ResetRegistry();
            for (int i = 0; i < kWrites; ++i) {
                std::string name = "v" + std::to_string(i);
                DWORD value = DWORD(i);
                if (SetStored(key, name.c_str(), REG_DWORD,
                              std::vector<BYTE>((BYTE*)&value, (BYTE*)&value + 4)) != ERROR_SUCCESS)
                    _exit(1);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(status, 0);
    }
    // Read the file once: it is what both writers had to agree on.
    std::string text = ReadFile(hive_);
    registry::Hive hive;
    registry::HiveParseResult parsed = registry::ParseHive(text.data(), text.size(), &hive);
    ASSERT_EQ(parsed.badLineCount, 0u);
    for (const char* key : {"Writer\\One", "Writer\\Two"}) {
        int found = 0;
        for (int i = 0; i < kWrites; ++i) {
            const registry::HiveValue* v = registry::FindValue(hive, key, "v" + std::to_string(i));
            found += v && v->type == REG_DWORD && v->data == std::vector<uint8_t>{BYTE(i), BYTE(i >> 8), 0, 0};
        }
        EXPECT_EQ(found, kWrites) << key;
    }
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"user.reg", "user.reg.lock"}));
}

TEST_F(HiveFile, CrashBeforeTheRenameLeavesTheOldHiveWhole) {
    ASSERT_EQ(SaveOptions(&kDefaults), S_OK);
    const std::string before = ReadFile(hive_);

    registry_testing::StopNextHiveWriteBeforeRename();
    SaverOptions changed = {1, 0, 1.0f, 7, 0};
    EXPECT_EQ(SaveOptions(&changed), E_FAIL) << "the value was not written";
    EXPECT_EQ(ReadFile(hive_), before);
    std::vector<std::string> names = FolderNames();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[2].rfind("user.reg.tmp-", 0), 0u) << "the dead writer's file is left";
    EXPECT_NE(ReadFile(folder_ + "/" + names[2]).find("07,00,00,00"), std::string::npos);

    SaverOptions o = {9, 9, 9.0f, 9, 9};
    LoadOptions(&o);
    EXPECT_EQ(memcmp(&o, &kDefaults, sizeof o), 0);

    // The next writer clears it away and writes normally.
    ASSERT_EQ(SaveOptions(&changed), S_OK);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"user.reg", "user.reg.lock"}));
    LoadOptions(&o);
    EXPECT_EQ(memcmp(&o, &changed, sizeof o), 0);
}

// A user meets these limits only through what the README says of them.
TEST(HiveLimits, TheReadmeNamesEachOne) {
    std::string readme;
    {
        std::ifstream in(PLONKADE_README);
        ASSERT_TRUE(in) << PLONKADE_README;
        for (std::string word; in >> word;) readme += word + " ";  // lines joined, blanks as one
    }
    const std::string limits[] = {
        "larger than " + std::to_string(registry::kMaxHiveBytes >> 20) + " MiB",
        "the first " + std::to_string(registry::kMaxListedBadLines) + " such lines",
        "held that lock for " + std::to_string(registry::kLockWaitMs / 1000) + " seconds",
        "a delay of " + std::to_string(modules::PasswordFailureDelayMs(1) / 1000) + " s",
        "up to " + std::to_string(modules::PasswordFailureDelayMs(1000) / 1000) + " s",
    };
    for (const std::string& limit : limits) EXPECT_NE(readme.find(limit), std::string::npos) << limit;
}

}  // namespace
