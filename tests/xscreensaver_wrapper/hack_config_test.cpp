// Adding the hack to ~/.xscreensaver: the programs list reads back as the
// old list plus one entry, everything else in the file stays as it was,
// and the file is replaced safely.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "hack_config.h"

namespace {

// kHack is the command name that marks an entry as already present, whatever its options; kEntry
// is the full line that gets added.
const char kHack[] = "plonkade-xscreensaver";
const char kEntry[] = "plonkade-xscreensaver --root";

// The entries of the programs value, read the way XScreenSaver reads it:
// continuation lines joined, the "\n" escape separating entries.
std::vector<std::string> Programs(const std::string& text) {
    // Only the first line that starts with "programs:" is read. A missing line and an empty value
    // both give an empty list.
    std::istringstream in(text);
    std::string line, value;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside) {
            size_t at = line.find("programs:");
            // A match further along the line is refused as well as no match at all, so a comment
            // that mentions the key is passed over.
            if (at != 0) continue;
            line = line.substr(9);
            inside = true;
        }
        bool more = !line.empty() && line.back() == '\\';
        if (more) line.pop_back();
        value += line;
        if (!more) break;
    }
    std::vector<std::string> entries;
    size_t start = 0;
    for (;;) {
        // The separator is two characters in the file, a backslash and an n, not a line break,
        // hence the step of 2 below.
        size_t end = value.find("\\n", start);
        std::string e = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t a = e.find_first_not_of(" \t"), b = e.find_last_not_of(" \t");
        // Blank pieces are dropped, so a separator after the last entry adds nothing. Only the
        // ends are trimmed: the tabs inside "GL: \t\t\t\tsuperquadrics -root" stay.
        if (a != std::string::npos) entries.push_back(e.substr(a, b - a + 1));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return entries;
}

// The last entry is followed by two separators and no continuation backslash, so the value ends on
// that line. An added entry has to extend the list from there and leave the blank lines and
// pointerHysteresis after it alone.
const char kWrittenBySettings[] =
    "# XScreenSaver Preferences File\n"
    "\n"
    "timeout:\t0:10:00\n"
    "mode:\t\tone\n"
    "selected:\t1\n"
    "programs:\t\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze -root\t\t\t\t    \\n\\\n"
    "  GL: \t\t\t\tsuperquadrics -root\t\t\t    \\n\\\n"
    "-\t\t\t\tattraction -root\t\t\t    \\n\\\n"
    "\t\t\t\txanalogtv -root\t\t\t\t    \\n\\n\n"
    "\n"
    "\n"
    "pointerHysteresis:\t10\n";

// The texts differ in how the list ends, which is where the new entry must be joined on. The last
// two make sure that the name in a comment, or as the start of a longer name, does not pass for an
// existing entry.
TEST(HackConfig, AppendsToTheEndOfTheProgramsList) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> before;
    };
    const Case cases[] = {
        {"written by the settings dialog", kWrittenBySettings,
         {"maze -root", "GL: \t\t\t\tsuperquadrics -root", "-\t\t\t\tattraction -root", "xanalogtv -root"}},
        {"one line, no escape", "mode: one\nprograms: maze -root\nlock: False\n", {"maze -root"}},
        {"last line of a file without a newline", "programs: \\\n  maze -root \\n\\\n  deco -root",
         {"maze -root", "deco -root"}},
        {"empty value", "programs:\nlock: False\n", {}},
        {"no programs line", "mode: random\n", {}},
        {"empty file", "", {}},
        {"a comment names the hack", "# try plonkade-xscreensaver\nprograms: maze -root \\n\n", {"maze -root"}},
        {"a longer name is another hack", "programs: plonkade-xscreensaver-old --root \\n\n",
         {"plonkade-xscreensaver-old --root"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Checks the reader above on the input first, so a mistake in Programs is not blamed on
        // AddProgramEntry.
        ASSERT_EQ(Programs(c.text), c.before);
        bool changed = false;
        std::string out = AddProgramEntry(c.text, kHack, kEntry, &changed);
        EXPECT_TRUE(changed);
        std::vector<std::string> after = c.before;
        after.push_back(kEntry);
        EXPECT_EQ(Programs(out), after) << out;
        // Nothing outside the list moved.
        for (const char* key : {"timeout:\t0:10:00\n", "selected:\t1\n", "pointerHysteresis:\t10\n", "lock: False\n",
                                "mode: random\n", "# try plonkade-xscreensaver\n"}) {
            if (c.text.find(key) != std::string::npos) {
                EXPECT_NE(out.find(key), std::string::npos) << key;
            }
        }
        // Starts as true so that the call has to clear it. Adding to its own output must return
        // the same text, or repeated installs would pile up entries.
        bool again = true;
        EXPECT_EQ(AddProgramEntry(out, kHack, kEntry, &again), out);
        EXPECT_FALSE(again);
    }
}

TEST(HackConfig, AnExistingEntryIsLeftAlone) {
    // The command counts as present with other options, behind a folder path, or after the "-"
    // that marks an entry as disabled, with or without space between. A user who switched the hack
    // off therefore does not get a second, enabled entry.
    for (const char* text : {
             "programs: maze -root \\n\\\n  plonkade-xscreensaver --root \\n\n",
             "programs: \\\n-\t\tplonkade-xscreensaver --root \\n\\\n maze -root\n",
             "programs: \\\n-plonkade-xscreensaver\n",
             "programs: \\\n  /home/me/bin/plonkade-xscreensaver -window \\n\n",
         }) {
        SCOPED_TRACE(text);
        bool changed = true;
        EXPECT_EQ(AddProgramEntry(text, kHack, kEntry, &changed), text);
        EXPECT_FALSE(changed);
    }
}

TEST(HackConfig, RemovingUndoesTheInstall) {
    struct Case {
        const char* name;
        std::string text;
        // Byte for byte as before; otherwise the same list and other lines
        // (the install had to give the old last entry its "\n", or add the
        // programs line).
        bool exact;
    };
    const Case cases[] = {
        {"written by the settings dialog", kWrittenBySettings, true},
        {"empty value", "programs:\nlock: False\n", true},
        {"last entry ends with its escape", "# try plonkade-xscreensaver\nprograms: maze -root \\n\n", true},
        {"a longer name is another hack", "programs: plonkade-xscreensaver-old --root \\n\n", true},
        {"one line, no escape", "mode: one\nprograms: maze -root\nlock: False\n", false},
        {"last line of a file without a newline", "programs: \\\n  maze -root \\n\\\n  deco -root", false},
        {"no programs line", "mode: random\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool changed = false;
        std::string installed = AddProgramEntry(c.text, kHack, kEntry, &changed);
        ASSERT_TRUE(changed);
        int removed = 0;
        std::string out = RemoveProgramEntry(installed, kHack, &removed);
        EXPECT_EQ(removed, 1);
        EXPECT_EQ(Programs(out), Programs(c.text)) << out;
        if (c.exact) {
            EXPECT_EQ(out, c.text);
        }
        for (const char* key : {"mode: one\n", "lock: False\n", "mode: random\n", "# try plonkade-xscreensaver\n"}) {
            if (c.text.find(key) != std::string::npos) {
                EXPECT_NE(out.find(key), std::string::npos) << key;
            }
        }
        EXPECT_EQ(RemoveProgramEntry(out, kHack, &removed), out);
        EXPECT_EQ(removed, 0);
    }
}

TEST(HackConfig, RemovingTakesOutEveryEntryOfTheHackAndKeepsSelectedOnItsHack) {
    // As XScreenSaver writes the file back after the install: the entry in
    // its own layout, disabled, with hacks after it; "selected:" names xanalogtv.
    const std::string text =
        "selected:\t3\n"
        "programs:\t\t\t\t\t\t\t\t      \\\n"
        "\t\t\t\tmaze -root\t\t\t\t    \\n\\\n"
        "- GL: \t\t\t\t\"Plonkade\"  plonkade-xscreensaver --root\t    \\n\\\n"
        "  GL: \t\t\t\tsuperquadrics -root\t\t\t    \\n\\\n"
        "\t\t\t\txanalogtv -root\t\t\t\t    \\n\\\n"
        "\t\t\t\t/usr/bin/plonkade-xscreensaver --balls 5 --root\t    \\n\\n\n"
        "pointerHysteresis:\t10\n";
    int removed = 0;
    std::string out = RemoveProgramEntry(text, kHack, &removed);
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(out,
              "selected:\t2\n"
              "programs:\t\t\t\t\t\t\t\t      \\\n"
              "\t\t\t\tmaze -root\t\t\t\t    \\n\\\n"
              "  GL: \t\t\t\tsuperquadrics -root\t\t\t    \\n\\\n"
              "\t\t\t\txanalogtv -root\t\t\t\t    \\n\\n\n"
              "pointerHysteresis:\t10\n");

    // xscreensaver-settings writes an entry with options over two lines.
    const std::string options =
        "programs:\t\t\t\t\t\t\t\t      \\\n"
        "  GL: \t\t    \"Plonkade\" \tplonkade-xscreensaver --root --balls 90\t      \\\n"
        "\t\t\t\t  --view panning\t\t\t    \\n\\\n"
        "\t\t\t\tmaze --root\t\t\t\t    \\n\n";
    EXPECT_EQ(RemoveProgramEntry(options, kHack, &removed),
              "programs:\t\t\t\t\t\t\t\t      \\\n"
              "\t\t\t\tmaze --root\t\t\t\t    \\n\n");
    EXPECT_EQ(removed, 1);

    // A line that holds other hacks too was not written by the install.
    const std::string shared = "programs: maze -root \\n plonkade-xscreensaver --root \\n\n";
    EXPECT_EQ(RemoveProgramEntry(shared, kHack, &removed), shared);
    EXPECT_EQ(removed, 0);
}

// Gives each test its own empty folder, so tests can count the files in it and never touch the
// real ~/.xscreensaver.
class HackConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in the string itself, so it needs a writable buffer, and the
        // pattern holds the real folder name only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "plonkade-hackcfg-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    static std::string Read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::filesystem::path& p, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the caller goes on. Old content is replaced.
        std::ofstream(p, std::ios::binary) << text;
    }
    std::filesystem::path dir_;
};

TEST_F(HackConfigFile, EditsInPlaceKeepingModeAndABackup) {
    auto file = dir_ / ".xscreensaver";
    Write(file, kWrittenBySettings);
    // Set explicitly so that the check further down does not depend on the umask. A replacement
    // file created with default permissions would usually be readable by others.
    chmod(file.c_str(), 0600);
    std::string message;
    ASSERT_EQ(InstallProgramEntry(file, kHack, kEntry, &message), 0) << message;
    EXPECT_NE(message.find("added"), std::string::npos) << message;
    EXPECT_EQ(Programs(Read(file)).back(), kEntry);
    // The backup must hold the text from before the edit.
    EXPECT_EQ(Read(dir_ / ".xscreensaver.plonkade-backup"), kWrittenBySettings);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string edited = Read(file);
    // A second install succeeds too: it returns 0, says so in the message and leaves the file as
    // it was.
    ASSERT_EQ(InstallProgramEntry(file, kHack, kEntry, &message), 0);
    EXPECT_NE(message.find("already"), std::string::npos) << message;
    EXPECT_EQ(Read(file), edited);
    // Only the file and its backup: no temporary file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);
}

TEST_F(HackConfigFile, CreatesAMissingFileAndFollowsSymlinks) {
    auto real = dir_ / "dotfiles-xscreensaver";
    auto link = dir_ / ".xscreensaver";
    std::string message;
    ASSERT_EQ(InstallProgramEntry(real, kHack, kEntry, &message), 0) << message;
    EXPECT_EQ(Programs(Read(real)), std::vector<std::string>{kEntry});
    // There was no earlier file, so there is nothing to back up.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "dotfiles-xscreensaver.plonkade-backup"));

    Write(real, "programs: maze -root\n");
    std::filesystem::create_symlink(real, link);
    ASSERT_EQ(InstallProgramEntry(link, kHack, kEntry, &message), 0) << message;
    // Renaming a new file over the link's own path would turn the link into a plain file and leave
    // the real one unedited. This check and the next one catch both halves of that.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Programs(Read(real)), (std::vector<std::string>{"maze -root", kEntry}));
}

TEST_F(HackConfigFile, AnUnwritablePlaceIsAnErrorThatChangesNothing) {
    std::string message;
    // The parent folder does not exist, and the message must name the path. Neither failure here
    // rests on permissions, so the test also holds when run as root.
    EXPECT_EQ(InstallProgramEntry(dir_ / "missing-folder" / ".xscreensaver", kHack, kEntry, &message), 1);
    EXPECT_NE(message.find("missing-folder"), std::string::npos) << message;
    // A folder where the file should be: reading fails, nothing is written.
    std::filesystem::create_directory(dir_ / ".xscreensaver");
    EXPECT_EQ(InstallProgramEntry(dir_ / ".xscreensaver", kHack, kEntry, &message), 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / ".xscreensaver"));
}

TEST_F(HackConfigFile, UninstallLeavesTheFileAsItWasBeforeTheInstall) {
    auto file = dir_ / ".xscreensaver";
    Write(file, kWrittenBySettings);
    std::string message;
    ASSERT_EQ(InstallProgramEntry(file, kHack, kEntry, &message), 0) << message;
    ASSERT_EQ(UninstallProgramEntry(file, kHack, &message), 0) << message;
    EXPECT_NE(message.find("took plonkade-xscreensaver out"), std::string::npos) << message;
    EXPECT_EQ(Read(file), kWrittenBySettings);

    // Said, and nothing written, when there is nothing to take out.
    auto before = std::filesystem::last_write_time(file);
    ASSERT_EQ(UninstallProgramEntry(file, kHack, &message), 0);
    EXPECT_NE(message.find("is not in the programs list"), std::string::npos) << message;
    EXPECT_EQ(std::filesystem::last_write_time(file), before);
    ASSERT_EQ(UninstallProgramEntry(dir_ / "none", kHack, &message), 0);
    EXPECT_NE(message.find("there is no"), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "none"));
}

}  // namespace
