// The resource compiler run as the build runs it: what it writes for the
// statements beyond the saver's own script, and how it refuses bad input
// (one "file:line: error:" message, exit status 1, no output file).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

struct RcRun {
    int status;
    std::string output;  // the generated source
    std::string errors;  // standard error
};

std::string Slurp(const std::string& path) {
    std::string data;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
        fclose(f);
    }
    return data;
}

RcRun Compile(const char* fixture) {
    std::string out = testing::TempDir() + "/rc_out_" + std::to_string(getpid()) + ".cpp";
    std::string err = out + ".err";
    remove(out.c_str());
    std::string command =
        std::string(PLONKADE_RC) + " " + FIXTURES + "/" + fixture + " " + out + " 2>" + err;
    int status = system(command.c_str());
    RcRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
    remove(out.c_str());
    remove(err.c_str());
    return run;
}

TEST(ResourceCompiler, ExpandsStatementsAndDefines) {
    RcRun run = Compile("good.rc");
    ASSERT_EQ(run.status, 0) << run.errors;
    // CONTROL: only WS_CHILD | WS_VISIBLE beyond the written styles.
    EXPECT_NE(run.output.find("{\"BUTTON\", 0x50010003U, 0x00000000U, 4, 5, 60, 10, 10, \"Check\", -1}"),
              std::string::npos)
        << run.output;
    // NOT takes the default tab stop away; other styles are added.
    EXPECT_NE(run.output.find("{\"BUTTON\", 0x58000000U, 0x00000000U, 4, 20, 40, 14, 3, \"Plain\", -1}"),
              std::string::npos);
    // EDITTEXT defaults plus ES_PASSWORD, and the extended style.
    EXPECT_NE(run.output.find("{\"EDIT\", 0x50810020U, 0x00000200U, 4, 36, 40, 12, 4, nullptr, -1}"),
              std::string::npos);
    // No STYLE: the default popup style, with WS_CAPTION for the caption and DS_SETFONT for the font.
    EXPECT_NE(run.output.find("{7, 0x80C80040U, 0x00000000U, 1, 2, 100, 50, \"Sample\", nullptr, 9, \"Sans\""),
              std::string::npos);
    EXPECT_NE(run.output.find("{7, \"say \\\"hi\\\"\\011there\"}"), std::string::npos);
    EXPECT_NE(run.output.find("{16, \"second\"}"), std::string::npos);
    // VERSIONINFO: a short FILEVERSION ends in zeros, fields not written are 0,
    // a text define stands for its text.
    EXPECT_NE(run.output.find("kVersion = {{2, 5, 7, 0}, {2, 5, 0, 1}, 0x0U, 0x2U, 0x0U, 0x1U, 0x0U, \"040904E4\", "
                              "1033, 1252, kVersionStrings, 2}"),
              std::string::npos);
    EXPECT_NE(run.output.find("{\"ProductVersion\", \"2.5 beta\"},\n    {\"Comments\", \"a \\\"quoted\\\" word\"},"),
              std::string::npos);
    // The manifest, named by its type's number, is the file's text.
    EXPECT_NE(run.output.find("const char kManifest[] = \"<\\077xml version=\\\"1.0\\\"\\077>\\012<assembly"),
              std::string::npos);
    EXPECT_NE(run.output.find("&kVersion, kManifest};"), std::string::npos);
}

TEST(ResourceCompiler, RefusesBadInputWithItsLocation) {
    struct Case {
        const char* fixture;
        const char* message;
    } cases[] = {
        {"unknown_name.rc", "unknown_name.rc:3: error: unknown name WS_NOSUCH"},
        {"no_windows_h.rc", "no_windows_h.rc:2: error: unknown name WS_POPUP (the script does not include <windows.h>)"},
        {"no_end.rc", "error: END missing"},
        {"not_an_icon.rc", "not_an_icon.rc:1: error:"},
        {"open_string.rc", "open_string.rc:3: error: string not closed"},
        {"does_not_exist.rc", "error: cannot read"},
        {"not_a_manifest.rc", "not_a_manifest.rc:2: error: "},
        {"text_as_number.rc", "text_as_number.rc:4: error: SAMPLE_VERSION is text, not a number"},
    };
    for (const Case& c : cases) {
        RcRun run = Compile(c.fixture);
        EXPECT_EQ(run.status, 1) << c.fixture;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.fixture << ": " << run.errors;
        EXPECT_TRUE(run.output.empty()) << c.fixture;
    }
}

}  // namespace
