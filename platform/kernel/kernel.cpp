// Kernel calls: version, tick count, Sleep, command line, process exit,
// last error, the unhandled-exception filter and the debugger's channel.
//
// The family comes from PLONKADE_FAMILY ("nt", the default, or "9x") and
// is read once per root. The tick clock is the monotonic clock since the
// root was made plus a test offset that only ever moves forward, so timers
// that run on the same clock stay consistent when a test jumps ahead.
#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <windows.h>

#include <string>

#include "display/backend.h"
#include "kernel/platform_internal.h"
#include "kernel/root.h"

namespace platform {

namespace {

uint64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

Family ReadFamily() {
    const char* env = getenv("PLONKADE_FAMILY");
    if (!env || !*env || strcasecmp(env, "nt") == 0) return Family::Nt;
    if (strcasecmp(env, "9x") == 0) return Family::Win9x;
    fprintf(stderr, "plonkade: PLONKADE_FAMILY must be nt or 9x, not '%s'; running as nt\n", Printable(env).c_str());
    return Family::Nt;
}

bool g_exitHandlerInstalled = false;

void ExitHandler() { FlushAtExit(); }

}  // namespace

bool ReadWholeNumber(const char* text, long lo, long hi, long* value) {
    if (!text || !*text) return false;
    long n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        int digit = *p - '0';
        // Past hi, before it could overflow; hi - digit < 0 would divide toward 0.
        if (digit > hi || n > (hi - digit) / 10) return false;
        n = n * 10 + digit;
    }
    if (n < lo) return false;
    *value = n;
    return true;
}

uint64_t NowMs() {
    KernelState& k = root().kernel;
    if (k.startNs == 0) k.startNs = MonotonicNs();
    return (MonotonicNs() - k.startNs) / 1000000ull + k.offsetMs;
}

void AdvanceClockMs(uint64_t ms) { root().kernel.offsetMs += ms; }

Family CurrentFamily() {
    KernelState& k = root().kernel;
    if (!k.familyKnown) {
        k.family = ReadFamily();
        k.familyKnown = true;
    }
    return k.family;
}

void SetFamily(Family f) {
    root().kernel.family = f;
    root().kernel.familyKnown = true;
}

void FlushAtExit() {
    const display::Backend* b = root().display.active;
    if (b && b->flush) b->flush();
}

void InstallExitHandler() {
    if (g_exitHandlerInstalled) return;
    g_exitHandlerInstalled = true;
    atexit(ExitHandler);
}

}  // namespace platform

using platform::root;

namespace {

// The program path as the C runtime's argument rules read it back: quoted
// when it holds a blank or a control character, and backslashes doubled
// only where a quote follows them. The saver's own skip of the name ends a
// quoted name at its first quote, so a name with both a quote and a blank
// has no form both read alike; the program's own link stands for it.
void AppendProgramName(std::string* line, const char* prog) {
    bool blank = !*prog, quote = strchr(prog, '"') != nullptr;
    for (const char* p = prog; *p; ++p) blank = blank || (unsigned char)*p <= 0x20;
    if (blank && quote) prog = "/proc/self/exe";
    if (blank && !quote) {
        size_t slashes = 0;
        for (const char* p = prog; *p; ++p) slashes = *p == '\\' ? slashes + 1 : 0;
        *line += '"';
        *line += prog;
        line->append(slashes, '\\');
        *line += '"';
        return;
    }
    size_t slashes = 0;
    for (const char* p = prog; *p; ++p) {
        if (*p == '"') {
            line->append(slashes + 1, '\\');
        }
        slashes = *p == '\\' ? slashes + 1 : 0;
        *line += *p;
    }
}

}  // namespace

void PlatformSetCommandLine(int argc, char** argv) {
    std::string line;
    if (argc > 0 && argv[0]) AppendProgramName(&line, argv[0]);
    for (int i = 1; i < argc; ++i) {
        line += ' ';
        line += argv[i] ? argv[i] : "";
    }
    root().kernel.commandLine = line;
    root().kernel.commandLineSet = true;
}

LPSTR WINAPI GetCommandLineA(void) {
    platform::KernelState& k = root().kernel;
    if (!k.commandLineSet) {
        // No entry recorded the arguments (a test or tool): read them back.
        std::vector<std::string> args;
        if (FILE* f = fopen("/proc/self/cmdline", "rb")) {
            std::string cur;
            int c;
            while ((c = fgetc(f)) != EOF) {
                if (c == 0) {
                    args.push_back(cur);
                    cur.clear();
                } else {
                    cur += (char)c;
                }
            }
            fclose(f);
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        PlatformSetCommandLine((int)argv.size(), argv.data());
    }
    return k.commandLine.data();
}

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    if (platform::CurrentFamily() == platform::Family::Win9x) {
        info->dwMajorVersion = 4;
        info->dwMinorVersion = 10;
        info->dwBuildNumber = (4u << 24) | (10u << 16) | 2222u;
        info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
        strcpy(info->szCSDVersion, " A ");
    } else {
        info->dwMajorVersion = 5;
        info->dwMinorVersion = 1;
        info->dwBuildNumber = 2600;
        info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    }
    return TRUE;
}

DWORD WINAPI GetTickCount(void) { return (DWORD)platform::NowMs(); }

void WINAPI Sleep(DWORD ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec ts{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

extern "C" [[noreturn]] void WINAPI ExitProcess(UINT code) {
    platform::FlushAtExit();
    _exit((int)code);
}

DWORD WINAPI GetLastError(void) { return root().kernel.lastError; }

void WINAPI SetLastError(DWORD code) { root().kernel.lastError = code; }

// There is no debugger to hand the fault to and no error box to show: say
// what happened on standard error and let the guard's handler run.
LONG WINAPI UnhandledExceptionFilter(struct _EXCEPTION_POINTERS* info) {
    if (info && info->ExceptionRecord)
        fprintf(stderr, "plonkade: unhandled exception 0x%08X at %p\n", (unsigned)info->ExceptionRecord->ExceptionCode,
                info->ExceptionRecord->ExceptionAddress);
    else
        fprintf(stderr, "plonkade: unhandled exception\n");
    return EXCEPTION_EXECUTE_HANDLER;
}

// Windows hands the text to a debugger, the one voice a program without a
// console has; standard error is that voice here. Each call is one line in
// the platform's form, whether or not the caller ended it with a newline;
// an empty text is no line.
void WINAPI OutputDebugStringA(LPCSTR text) {
    if (!text) return;
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
    if (n == 0) return;
    fprintf(stderr, "plonkade: %.*s\n", (int)n, text);
}
