// Kernel calls and the built-in module table.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>
#include <windows.h>

#include "saver_main.h"

#include "display/display.h"
#include "kernel/platform_internal.h"
#include "modules/modules.h"
#include "testing/platform_testing.h"

namespace {

// Exercises version, tick, command-line, module and exit calls against a platform rebuilt for each
// test. Settings go into the environment first and TestResetPlatform follows, so a test that
// changes a variable resets again before it looks at the effect. Tests that must see the process
// end run their body in a forked child through CaptureRun, then judge the child's exit code and
// the PNG it left behind.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("PLONKADE_FAMILY");
        setenv("PLONKADE_DISPLAY", "offscreen:64x64x32", 1);
        TestResetPlatform();
    }
    void TearDown() override {
        // The environment belongs to the whole process and outlives the test, so the family and
        // the small screen size are taken back here for whatever runs next.
        unsetenv("PLONKADE_FAMILY");
        setenv("PLONKADE_DISPLAY", "offscreen", 1);
        TestResetPlatform();
    }
};

TEST_F(KernelTest, VersionFollowsTheFamily) {
    // An unset variable and an unknown name such as "bogus" are both expected to give the NT
    // answer, 5.1; only "9x" gives 4.10.
    struct Case {
        const char* env;
        DWORD platform, major, minor;
    } cases[] = {{nullptr, VER_PLATFORM_WIN32_NT, 5, 1},
                 {"nt", VER_PLATFORM_WIN32_NT, 5, 1},
                 {"9x", VER_PLATFORM_WIN32_WINDOWS, 4, 10},
                 {"bogus", VER_PLATFORM_WIN32_NT, 5, 1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        if (c.env) setenv("PLONKADE_FAMILY", c.env, 1);
        else unsetenv("PLONKADE_FAMILY");
        TestResetPlatform();
        OSVERSIONINFOA v{};
        // The size of the ANSI structure: five 4-byte fields and a 128-byte string, 20 + 128 =
        // 148. The caller must fill it in before the call.
        v.dwOSVersionInfoSize = 148;
        ASSERT_TRUE(GetVersionExA(&v));
        EXPECT_EQ(v.dwPlatformId, c.platform);
        EXPECT_EQ(v.dwMajorVersion, c.major);
        EXPECT_EQ(v.dwMinorVersion, c.minor);
    }
    // The loop ended on an NT case, so the Windows platform id checked below shows that this
    // switch works without a reset. In between, a size one byte short must be refused.
    TestSetFamily("9x");
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = 147;
    EXPECT_FALSE(GetVersionExA(&v));
    v.dwOSVersionInfoSize = 148;
    ASSERT_TRUE(GetVersionExA(&v));
    EXPECT_EQ(v.dwPlatformId, (DWORD)VER_PLATFORM_WIN32_WINDOWS);
}

// What a message quotes stays one line and cannot drive the terminal:
// printable UTF-8 passes, control characters (C1 too) and bytes that are
// no UTF-8 are escaped.
TEST(Printable, EscapesWhatATerminalWouldActOn) {
    struct Case {
        std::string given, shown;
    } cases[] = {
        {"/home/u/caf\xC3\xA9 \xF0\x9F\x98\x80.reg", "/home/u/caf\xC3\xA9 \xF0\x9F\x98\x80.reg"},
        {"9x\nnt\r\t", "9x\\nnt\\r\\t"},
        {"a\\n", "a\\\\n"},
        {"\x1b[2J\x7f", "\\x1b[2J\\x7f"},
        {"\xC2\x9B" "2J", "\\xc2\\x9b2J"},       // C1 CSI in UTF-8
        {"\x9B\xFF\xC3", "\\x9b\\xff\\xc3"},     // no UTF-8, and one cut short
        {"\xE0\x80\xAF\xED\xA0\x80", "\\xe0\\x80\\xaf\\xed\\xa0\\x80"},  // overlong, a surrogate
        {std::string("a\0b", 3), "a\\x00b"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::Printable(c.given), c.shown) << c.shown;
}

TEST_F(KernelTest, TickCountCanBeSetAndWraps) {
    DWORD a = GetTickCount();
    Sleep(15);
    // Unsigned subtraction gives the right distance even across a wrap. The bound is 14, not 15,
    // to allow for a tick lost to rounding.
    EXPECT_GE(GetTickCount() - a, 14u);
    // Sixteen ticks below the wrap: adding 0x20 (32) lands on 0x10, and the bound of 0x40 leaves
    // 48 ms for time that passes between the calls.
    TestSetTickCount(0xFFFFFFF0u);
    DWORD b = GetTickCount();
    EXPECT_GE(b, 0xFFFFFFF0u);
    TestAdvanceTickCount(0x20);
    EXPECT_LT(GetTickCount(), 0x40u) << "wrapped";
}

TEST_F(KernelTest, CommandLineIsRebuiltFromTheArguments) {
    // The program path holds a space and comes back in quotes; the last argument holds one too and
    // is passed on bare.
    char prog[] = "/opt/my saver/plonkade", a1[] = "/p", a2[] = "123", a3[] = "/c:5 x";
    char* argv[] = {prog, a1, a2, a3};
    PlatformSetCommandLine(4, argv);
    EXPECT_STREQ(GetCommandLineA(), "\"/opt/my saver/plonkade\" /p 123 /c:5 x");
    char plain[] = "plonkade";
    char* argv2[] = {plain};
    PlatformSetCommandLine(1, argv2);
    EXPECT_STREQ(GetCommandLineA(), "plonkade");
}

// The first token as the C runtime's argument rules read it: blanks and
// tabs split outside quotes, a quote toggles, 2n backslashes and a quote
// are n backslashes and a toggle, 2n+1 and a quote n and a literal quote.
std::string RuntimeReadsFirst(const char* line) {
    std::string out;
    bool quoted = false;
    for (const char* p = line; *p; ++p) {
        if (!quoted && (*p == ' ' || *p == '\t')) break;
        size_t slashes = 0;
        while (*p == '\\') ++slashes, ++p;
        if (*p == '"') {
            out.append(slashes / 2, '\\');
            if (slashes % 2) out += '"';
            else quoted = !quoted;
        } else {
            out.append(slashes, '\\');
            if (!*p) break;
            if (!quoted && (*p == ' ' || *p == '\t')) break;
            out += *p;
        }
    }
    return out;
}

// The saver's own entry finds its command after any program name the kernel
// hands it.
TEST_F(KernelTest, AProgramNameReadsBackWholeAndTheSaverFindsItsCommand) {
    const char* names[] = {"plonkade", "/opt/my saver/plonkade", "/opt/tab\there/plonkade", "/opt/new\nline/p",
                           "/opt/a\"b/plonkade", "\"lead/plonkade", "/opt/back\\slash/p", "/opt/x\\\"y/p",
                           "/opt/end slash\\", "/opt/end slashes\\\\", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string prog = name;
        char a1[] = "/p", a2[] = "123";
        char* argv[] = {prog.data(), a1, a2};
        PlatformSetCommandLine(3, argv);
        const char* line = GetCommandLineA();
        EXPECT_EQ(RuntimeReadsFirst(line), name) << line;
        EXPECT_STREQ(FindCommandTail(line), "/p 123") << line;
    }
    // A quote and a blank together have no such form: the program's own link
    // stands for it, and the saver still finds its command.
    char odd[] = "/opt/a \"b/plonkade", a1[] = "/s";
    char* argv[] = {odd, a1};
    PlatformSetCommandLine(2, argv);
    EXPECT_STREQ(FindCommandTail(GetCommandLineA()), "/s") << GetCommandLineA();
}

TEST_F(KernelTest, UnhandledExceptionFilterRunsTheHandler) {
    EXCEPTION_RECORD rec{};
    rec.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    EXCEPTION_POINTERS ptrs{&rec, nullptr};
    EXPECT_EQ(UnhandledExceptionFilter(&ptrs), EXCEPTION_EXECUTE_HANDLER);
    SetLastError(1234);
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST_F(KernelTest, DebugOutputIsOneLineOnStandardErrorPerCall) {
    testing::internal::CaptureStderr();
    OutputDebugStringA("with its own ending\r\n");
    OutputDebugStringA("without one");
    OutputDebugStringA("");
    OutputDebugStringA("\n");
    OutputDebugStringA(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "plonkade: with its own ending\nplonkade: without one\n");
}

TEST_F(KernelTest, AWholeNumberIsReadOnlyInsideItsRange) {
    struct Case {
        const char* text;
        long lo, hi;
        bool ok;
        long value;
    } cases[] = {
        {"7", 0, 5, false, 0},       // a digit past a bound below 9
        {"007", 0, 5, false, 0},     // the same after leading zeros
        {"5", 0, 5, true, 5},        {"0", 1, 5, false, 0},
        {"16384", 1, 16384, true, 16384}, {"16385", 1, 16384, false, 0},
        {"99999999999999999999999", 0, 1000, false, 0}, {"-1", 0, 10, false, 0},
        {" 1", 0, 10, false, 0},     {"1x", 0, 10, false, 0},
        {"", 0, 10, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        long value = -42;
        EXPECT_EQ(platform::ReadWholeNumber(c.text, c.lo, c.hi, &value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : -42);
    }
}

INT_PTR WINAPI Seven() { return 7; }

TEST_F(KernelTest, BuiltinModulesOnly) {
    // Static storage keeps the descriptor and its exports alive after the test body returns,
    // whether or not the table holds on to the pointer.
    static const modules::Export exports[] = {{"PwdChangePasswordA", (FARPROC)Seven}};
    static const modules::ModuleDesc mpr = {"MPR.DLL", exports, 1, nullptr, false};
    modules::RegisterBuiltinModule(&mpr);

    EXPECT_TRUE(GetModuleHandleA(nullptr));
    EXPECT_EQ(GetModuleHandleA("mpr"), nullptr) << "not loaded yet";
    HMODULE m = LoadLibraryA("mpr");
    ASSERT_TRUE(m);
    // Module names ignore case, and this second load returns the same handle with a second
    // reference. Two FreeLibrary calls are therefore needed to unload it, and a third fails. The
    // GetModuleHandleA calls in between add no reference.
    EXPECT_EQ(LoadLibraryA("Mpr.Dll"), m);
    EXPECT_EQ(GetModuleHandleA("MPR.DLL"), m);
    FARPROC f = GetProcAddress(m, "PwdChangePasswordA");
    ASSERT_TRUE(f);
    EXPECT_EQ(f(), 7);
    EXPECT_EQ(GetProcAddress(m, "pwdchangepassworda"), nullptr) << "entry names keep their case";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(GetModuleHandleA("mpr.dll"), m) << "one reference left";
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(GetModuleHandleA("mpr.dll"), nullptr);
    EXPECT_FALSE(FreeLibrary(m));

    // The module is registered as MPR.DLL by now, yet a path in front or another extension must
    // still miss it.
    for (const char* name : {"PASSWORD.CPL", "./mpr.dll", "C:\\windows\\mpr.dll", "/usr/lib/mpr.dll", "mpr.cpl"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LoadLibraryA(name), nullptr);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    }
    EXPECT_EQ(GetModuleHandleA("IMM32.DLL"), nullptr) << "no input method on the offscreen display";
}

TEST_F(KernelTest, ScreenSaverRunningState) {
    // 7 is neither TRUE nor FALSE, so a call that leaves the variable unwritten fails the checks.
    // The SET action hands back the state it replaces.
    BOOL prev = 7, now = 7;
    EXPECT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 1, &prev, 0));
    EXPECT_EQ(prev, FALSE);
    EXPECT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &now, 0));
    EXPECT_EQ(now, TRUE);
    EXPECT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, &prev, 0));
    EXPECT_EQ(prev, TRUE);
    EXPECT_FALSE(SystemParametersInfoA(12345, 0, nullptr, 0));
}

// A child process that writes the offscreen capture to a file of its own,
// removed again when the run goes out of scope.
struct CaptureRun {
    std::string dir = "/tmp/plonkade-capture-XXXXXX";
    std::string file;
    // Stays -1 when the directory can't be made or the child dies by a signal; real exit codes run
    // from 0 to 255.
    int exitCode = -1;

    template <class Body>
    explicit CaptureRun(Body body) {
        // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
        // buffer.
        if (!mkdtemp(dir.data())) return;
        file = dir + "/shot.png";
        pid_t pid = fork();
        if (pid == 0) {
            setenv("PLONKADE_CAPTURE", file.c_str(), 1);
            body();
            // Reached only if body returns, which means ExitProcess did not end the child. _exit
            // keeps the child from running the test runner's exit handlers.
            _exit(99);
        }
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) exitCode = WEXITSTATUS(status);
    }
    ~CaptureRun() {
        // The file goes first because rmdir removes only an empty directory. Tests must read the
        // capture while the run is still in scope.
        unlink(file.c_str());
        rmdir(dir.c_str());
    }
};

TEST_F(KernelTest, ExitProcessWritesTheCaptureAndEndsWithTheCode) {
    CaptureRun run([] {
        TestResetPlatform();
        // Setup failures get exit codes of their own (90 here, 91 and 92 in the next test), so a
        // wrong code tells which step failed.
        if (!display::Ensure()) _exit(90);
        ExitProcess(7);
    });
    EXPECT_EQ(run.exitCode, 7);
    FILE* f = fopen(run.file.c_str(), "rb");
    ASSERT_TRUE(f) << "capture written";
    unsigned char sig[8] = {};
    EXPECT_EQ(fread(sig, 1, 8, f), 8u);
    fclose(f);
    EXPECT_EQ(memcmp(sig, "\x89PNG\r\n\x1a\n", 8), 0);
}

// A saver run ends by destroying its window; the capture at exit must show
// what the run showed, not the desktop left behind.
TEST_F(KernelTest, CaptureAtExitShowsTheLastWindowThatWentAway) {
    CaptureRun run([] {
        // Makes the screen exactly as large as the window below, so every captured pixel should
        // come from the window.
        setenv("PLONKADE_DISPLAY", "offscreen:64x48x32", 1);
        TestResetPlatform();
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "CaptureTest";
        if (!RegisterClassA(&wc)) _exit(91);
        HWND w = CreateWindowExA(WS_EX_TOPMOST, "CaptureTest", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, NULL, NULL,
                                 NULL, NULL);
        if (!w) _exit(92);
        // Pixels are 0x00RRGGBB, so this is pure red; a row is 64 * 4 = 256 bytes.
        std::vector<uint32_t> red(64 * 48, 0x00FF0000u);
        display::PresentToWindow((uint64_t)(uintptr_t)w, 0, 0, 64, 48, red.data(), 64 * 4);
        DestroyWindow(w);
        ExitProcess(0);
    });
    ASSERT_EQ(run.exitCode, 0);
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, run.file.c_str()));
    // The format must be set between the two libpng calls and before PNG_IMAGE_SIZE, which depends
    // on it: 64 * 48 * 3 = 9216 bytes here.
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    ASSERT_EQ(image.width, 64u);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 0);
}

}  // namespace
