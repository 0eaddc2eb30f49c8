// Start-up: finding the command tail, the dispatch of every command through
// SaverMain with its exit code, and the fault guard around the dispatch.
#include "shell_fixture.h"

#include <stdexcept>
#include <string>

#include "kernel/platform_internal.h"
#include "saver_main.h"
#include "user/dialog.h"

namespace {

// Follows a start of the saver from the raw command line to the exit code. The first two tests
// check the parsers that cut off the program name and read a window handle. The larger table then
// drives SaverMain, identifying the job and the window it was given by the messages that reach the
// saver and two bystander windows. The last tests let a step throw, crash or close normally, and
// check what the fault guard and the process entry make of it.
TEST(FindCommandTail, SkipsTheProgramNameAndTheBlanksAfterIt) {
    // A quoted name ends at its closing quote, so blanks inside it don't split it and no blank is
    // needed after it. A quote that is not closed takes in the rest of the line and leaves an
    // empty tail. Bytes above 0x7F belong to the name, even where char is signed and they compare
    // below a blank.
    const struct {
        const char* line;
        const char* tail;
    } cases[] = {
        {"plonkade.scr /s", "/s"},
        {"\"C:\\Program Files\\Plonk Ade\\plonkade.scr\" /p 123", "/p 123"},
        {"\"quoted\"/s", "/s"},
        {"\"\" /c", "/c"},
        {"\"never closed /s", ""},
        {"plonkade\t \t/c:5", "/c:5"},
        {"  /s", "/s"},  // no name to skip: only the blanks go
        {"pr\xE9g\xFF /a 7", "/a 7"},
        {"plonkade", ""},
        {"plonkade   ", ""},
        {"", ""},
        {"plonkade /s - tab\tinside", "/s - tab\tinside"},
    };
    for (const auto& c : cases) EXPECT_STREQ(FindCommandTail(c.line), c.tail) << c.line;
}

// Reading stops at the first character that isn't a digit, and nothing is skipped in front, so a
// colon, blank or sign gives 0. The value wraps at 32 bits: 4294967303 - 4294967296 = 7.
TEST(ParseWindowHandle, ReadsLeadingDecimalDigitsAndWraps) {
    EXPECT_EQ(ParseWindowHandle("12345"), 12345u);
    EXPECT_EQ(ParseWindowHandle("42abc"), 42u);
    EXPECT_EQ(ParseWindowHandle(""), 0u);
    EXPECT_EQ(ParseWindowHandle(":12"), 0u);
    EXPECT_EQ(ParseWindowHandle(" 12"), 0u);
    EXPECT_EQ(ParseWindowHandle("-12"), 0u);
    EXPECT_EQ(ParseWindowHandle("4294967295"), 0xFFFFFFFFu);
    EXPECT_EQ(ParseWindowHandle("4294967296"), 0u);
    EXPECT_EQ(ParseWindowHandle("4294967303"), 7u);
    EXPECT_EQ(ParseWindowHandle("\xB1\xB2"), 0u);
}

// None means that the command runs nothing and ends with -1.
enum class Job { None, Config, FullScreen, Preview, ChangePassword };
// N is the window whose handle the command carries, and Foreground is a second window that was
// active at the start.
enum class Who { Nobody, N, Foreground };

struct CommandCase {
    const char* tail;  // N: a live window, M: no window, W: N + 2^32
    const char* family;
    Job job;
    Who who;  // the dialog's owner, or the preview's host
    int result;
    const char* says;  // in the one line a refusal prints; a job prints nothing
};

// Holds the messages of both bystander windows and is emptied for each case.
std::vector<SeenMessage> g_ownerLog;

LRESULT CALLBACK OwnerProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
    g_ownerLog.push_back(SeenMessage{w, msg, wParam, lParam});
    return DefWindowProcA(w, msg, wParam, lParam);
}

// A modal dialog disables its owner while it is open, so one WM_ENABLE with FALSE identifies the
// owner without looking at the dialog itself.
int DisabledCount(HWND w) {
    int n = 0;
    for (const SeenMessage& m : g_ownerLog) n += m.hwnd == w && m.msg == WM_ENABLE && m.wParam == FALSE;
    return n;
}

// Fills in handles that aren't known until the windows exist. The letters N, M and W are replaced
// wherever they occur, so a pattern can't use them as plain text. With N = 100, W becomes
// 4294967396, which wraps back to 100 when parsed.
std::string Expand(const char* pattern, HWND n) {
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        if (*p == 'N')
            out += std::to_string((DWORD)(UINT_PTR)n);
        else if (*p == 'M')
            out += "987654321";
        else if (*p == 'W')
            out += std::to_string((unsigned long long)(DWORD)(UINT_PTR)n + 4294967296ull);
        else
            out += *p;
    }
    return out;
}

class SaverMainTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Applies outside the fixture object, so TearDown switches it off again for the tests that
        // follow.
        user::SetDialogsDriven(true);
    }
    void TearDown() override {
        user::SetDialogsDriven(false);
        ShellTest::TearDown();
    }
};

TEST_F(SaverMainTest, EachCommandRunsItsJobAndEndsWithItsCode) {
    const CommandCase cases[] = {
        {"/c:N", "nt", Job::Config, Who::N, 2, nullptr},
        {"/C:N", "nt", Job::Config, Who::N, 2, nullptr},
        {"/c:Nabc", "nt", Job::Config, Who::N, 2, nullptr},
        {"/c:W", "nt", Job::Config, Who::N, 2, nullptr},
        {"/c N", "nt", Job::Config, Who::Foreground, 2, nullptr},
        {"/cN", "nt", Job::Config, Who::Foreground, 2, nullptr},
        {"/c:", "nt", Job::Config, Who::Foreground, 2, nullptr},
        {"/c:0", "nt", Job::Config, Who::Foreground, 2, nullptr},
        {"/c:M", "nt", Job::Config, Who::Foreground, 2, nullptr},
        {"", "nt", Job::Config, Who::Nobody, 2, nullptr},
        {" -/ //- ", "nt", Job::Config, Who::Nobody, 2, nullptr},
        {"/p N", "nt", Job::Preview, Who::N, 0, nullptr},
        {"/pN", "nt", Job::Preview, Who::N, 0, nullptr},
        {"-p N", "nt", Job::Preview, Who::N, 0, nullptr},
        {"p N", "nt", Job::Preview, Who::N, 0, nullptr},
        {"/l N", "nt", Job::Preview, Who::N, 0, nullptr},
        {"/L    N", "9x", Job::Preview, Who::N, 0, nullptr},
        {"/p:N", "nt", Job::None, Who::Nobody, -1, "not \":N\""},
        {"/p", "nt", Job::None, Who::Nobody, -1, "not \"\""},
        {"/p -1", "nt", Job::None, Who::Nobody, -1, "not \"-1\""},
        {"/p M", "nt", Job::None, Who::Nobody, -1, "there is no window M to draw"},
        {"/p\tN", "nt", Job::None, Who::Nobody, -1, "not \"\tN\""},
        {"/s", "nt", Job::FullScreen, Who::Nobody, 0, nullptr},
        {"/S", "nt", Job::FullScreen, Who::Nobody, 0, nullptr},
        {"-s", "nt", Job::FullScreen, Who::Nobody, 0, nullptr},
        {"s", "nt", Job::FullScreen, Who::Nobody, 0, nullptr},
        {"//s", "nt", Job::FullScreen, Who::Nobody, 0, nullptr},
        {"/ - s", "nt", Job::FullScreen, Who::Nobody, 0, nullptr},
        {"   /s", "nt", Job::FullScreen, Who::Nobody, 0, nullptr},
        {"/s N", "9x", Job::FullScreen, Who::Nobody, 0, nullptr},
        {"/x", "nt", Job::None, Who::Nobody, -1, "\"/x\" is not a screen-saver command"},
        {"/?", "nt", Job::None, Who::Nobody, -1, "\"/?\" is not a screen-saver command"},
        {"/1", "nt", Job::None, Who::Nobody, -1, "\"/1\" is not a screen-saver command"},
        {"-\t/s", "nt", Job::None, Who::Nobody, -1, "\"-\t/s\" is not a screen-saver command"},
        {"\xF3s", "nt", Job::None, Who::Nobody, -1, "\"\xF3s\" is not a screen-saver command"},
        {"/a N", "nt", Job::None, Who::Nobody, -1, "only the 9x family"},
        {"/a N", "9x", Job::ChangePassword, Who::N, 0, nullptr},
        {"-A   N", "9x", Job::ChangePassword, Who::N, 0, nullptr},
        {"/a", "9x", Job::ChangePassword, Who::Foreground, 0, nullptr},
        {"/a M", "9x", Job::ChangePassword, Who::Foreground, 0, nullptr},
    };
    for (const CommandCase& c : cases) {
        TestResetPlatform();
        ResetShellState();
        ResetApp();
        g_ownerLog.clear();
        TestSetFamily(c.family);
        WNDCLASSA wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = "Owner";
        ASSERT_NE(RegisterClassA(&wc), 0);
        HWND n = CreateWindowExA(0, "Owner", "N", WS_POPUP | WS_VISIBLE, 0, 0, 200, 150, NULL, NULL, NULL, NULL);
        HWND f = CreateWindowExA(0, "Owner", "F", WS_POPUP | WS_VISIBLE, 50, 50, 200, 150, NULL, NULL, NULL, NULL);
        SetForegroundWindow(f);
        std::string tail = Expand(c.tail, n);
        SCOPED_TRACE(std::string("\"") + tail + "\" on " + c.family);

        HWND createdParent = (HWND)-1;
        App().hook = [&](HWND w, UINT msg, WPARAM, LPARAM, LRESULT*) {
            if (msg == WM_CREATE) createdParent = GetParent(w);
            return false;
        };
        App().steps = {Do([](HWND w) { PostMessageA(w, WM_CLOSE, 0, 0); })};
        TestKeyPress(VK_ESCAPE);  // answers a dialog (a saver closes on it too)

        testing::internal::CaptureStderr();
        int result = SaverMain(GetModuleHandleA(NULL), tail.c_str());
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        if (c.says) {
            EXPECT_EQ(said.rfind("plonkade: ", 0), 0u) << said;
            EXPECT_NE(said.find(Expand(c.says, n)), std::string::npos) << said;
            EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
        } else {
            EXPECT_EQ(said, "");
        }
        EXPECT_EQ(g_shell.isWin9x, std::string(c.family) == "9x");
        EXPECT_EQ(g_shell.instance, GetModuleHandleA(NULL));

        bool saver = c.job == Job::FullScreen || c.job == Job::Preview;
        EXPECT_EQ(SeenCount(WM_CREATE), saver ? 1 : 0);
        if (c.job == Job::FullScreen) {
            EXPECT_EQ(createdParent, nullptr);
        }
        if (c.job == Job::Preview) {
            EXPECT_EQ(createdParent, n);
        }
        bool dialog = c.job == Job::Config || c.job == Job::ChangePassword;
        EXPECT_EQ(DisabledCount(n), dialog && c.who == Who::N ? 1 : 0) << "owned by N";
        EXPECT_EQ(DisabledCount(f), dialog && c.who == Who::Foreground ? 1 : 0) << "owned by the foreground window";
    }
}

// --- The fault guard around the dispatch ---------------------------------

class FaultGuardRunTest : public SaverMainTest {
protected:
    void SetUp() override {
        SaverMainTest::SetUp();
        TestSetFamily("9x");
        RegisterFakePasswordModule();
        SetUsePassword(1);
    }
};

TEST_F(FaultGuardRunTest, AnExceptionInAFullScreenRunClearsTheRunningState) {
    bool runningBefore = false;
    App().steps = {Do([&](HWND) {
        runningBefore = ScreenSaverRunning();
        throw std::runtime_error("fault in a frame");
    })};
    // Capturing has to begin before the run, since the guard writes its line while SaverMain is
    // still active.
    testing::internal::CaptureStderr();
    int result = SaverMain(GetModuleHandleA(NULL), "/s");
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(runningBefore);
    EXPECT_FALSE(ScreenSaverRunning());
    // The exception's code becomes the return value. It is compared as a DWORD because it is
    // negative as an int.
    EXPECT_EQ((DWORD)result, 0xE06D7363u);
    EXPECT_NE(said.find("0xE06D7363"), std::string::npos) << said;
}

// Volatile keeps the compiler from working out the address in advance and dropping or changing the
// write.
volatile uintptr_t g_badAddress = 0x40;

// The crash ends the process, so it runs in a child. The threadsafe style starts the test again
// there, which sets up the steps anew. An exit status keeps the low byte, so 0xC0000005 shows as
// 0x05. The pattern is anchored at both ends and allows one line break, so a second line would
// fail it.
TEST_F(FaultGuardRunTest, ACrashInAFullScreenRunEndsTheProcessWithOneLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    App().steps = {Do([](HWND) { *(volatile int*)g_badAddress = 1; })};
    EXPECT_EXIT(SaverMain(GetModuleHandleA(NULL), "/s"), testing::ExitedWithCode(0x05),
                "^[^\n]*: fault: access violation \\(SIGSEGV\\) at address 0x0+40, exception 0xC0000005; ending\n$");
}

TEST_F(SaverMainTest, TheEntryEndsTheProcessWithTheJobsCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The path contains a blank, so the name has to survive being joined into a command line and
    // cut off again.
    char name[] = "/opt/plonk ade/plonkade.scr", unknown[] = "/x", run[] = "/s";
    char* withUnknown[] = {name, unknown, nullptr};
    char* withRun[] = {name, run, nullptr};
    // The entry ends the process instead of returning, so both calls run in the child. The job's
    // -1 comes out as 255, its low byte.
    EXPECT_EXIT((PlatformSetCommandLine(2, withUnknown), SaverEntry()), testing::ExitedWithCode(255), "");
    // Needed for the second run alone, since the unknown command creates no window to close.
    App().steps = {Do([](HWND w) { PostMessageA(w, WM_CLOSE, 0, 0); })};
    EXPECT_EXIT((PlatformSetCommandLine(2, withRun), SaverEntry()), testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// With neither an X display nor a choice of display, every job that needs
// one ends at once with one line saying how to run headless (a preview's
// own reason may follow it).
TEST_F(SaverMainTest, WithNoDisplayEachJobEndsWithOneLineSayingHowToRunHeadless) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string x = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("PLONKADE_DISPLAY");
    TestResetPlatform();
    const struct {
        const char* job;
        const char* after;
    } cases[] = {{"/s", ""}, {"/c", ""}, {"", ""}, {"/p 123", "plonkade: there is no window 123 [^\n]*\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job);
        EXPECT_EXIT(ExitProcess((UINT)SaverMain(GetModuleHandleA(NULL), c.job)), testing::ExitedWithCode(255),
                    std::string("^plonkade: there is no X display [^\n]*PLONKADE_DISPLAY=offscreen[^\n]*\n") +
                        c.after + "$");
    }
    if (!x.empty()) setenv("DISPLAY", x.c_str(), 1);
}

// A program path with a quote, a blank or backslashes still leaves the
// saver its command.
TEST_F(SaverMainTest, AnOddProgramPathStillRunsTheCommand) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    App().steps = {Do([](HWND w) { PostMessageA(w, WM_CLOSE, 0, 0); })};
    for (const char* path : {"/opt/a \"b/plonkade.scr", "/opt/a\"b/plonkade.scr", "/opt/end slash\\", "\"lead"}) {
        SCOPED_TRACE(path);
        std::string name = path;
        char run[] = "/s";
        char* argv[] = {name.data(), run, nullptr};
        EXPECT_EXIT((PlatformSetCommandLine(2, argv), SaverEntry()), testing::ExitedWithCode(0), "");
    }
}

}  // namespace
