// The fault guard behind include/excpt.h: the exception record of the
// fault being filtered, and the signal path for synchronous faults.
//
// One thread runs the system, so the record and the region depth are plain
// process-wide variables. The signal handler is installed when the outermost
// guard region opens and the previous dispositions come back when it closes;
// outside every guard a fault does what it did before (a core dump, or a
// sanitizer's report).
//
// The signal handler never returns into the faulting code and never unwinds:
// it runs the registered cleanups, writes one line with write(2) and ends the
// process with _exit. Everything it touches is set up before the handler can
// run (the line is assembled in a buffer on its own stack).
#include "kernel/fault_guard.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <excpt.h>

namespace {

const DWORD kCppExceptionCode = 0xE06D7363;
const DWORD kNoncontinuable = 0x1;
const DWORD kIntOverflowCode = 0xC0000095;
const DWORD kInPageErrorCode = 0xC0000006;

const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
const int kFaultSignalCount = sizeof(kFaultSignals) / sizeof(kFaultSignals[0]);

struct GuardState {
    int depth;
    bool handlerPending;
    EXCEPTION_RECORD record;
    CONTEXT context;
    EXCEPTION_POINTERS pointers;
    char description[160];
    struct sigaction previous[kFaultSignalCount];
    bool installed;
    void (*cleanups[8])(void);
    int cleanupCount;
};

GuardState g_guard;

// Room for a handler that runs after the thread's stack overflowed.
alignas(16) unsigned char g_faultStack[64 * 1024];

DWORD CodeForSignal(int sig, int code) {
    switch (sig) {
    case SIGFPE:
        return code == FPE_INTDIV ? EXCEPTION_INT_DIVIDE_BY_ZERO : kIntOverflowCode;
    case SIGILL:
        return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGBUS:
        return kInPageErrorCode;
    default:
        return EXCEPTION_ACCESS_VIOLATION;
    }
}

const char* SignalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "access violation (SIGSEGV)";
    case SIGBUS: return "bus error (SIGBUS)";
    case SIGFPE: return "arithmetic fault (SIGFPE)";
    case SIGILL: return "illegal instruction (SIGILL)";
    }
    return "fault";
}

// Async-signal-safe text building.
size_t Append(char* out, size_t at, size_t cap, const char* text) {
    while (*text && at + 1 < cap) out[at++] = *text++;
    return at;
}

size_t AppendHex(char* out, size_t at, size_t cap, unsigned long long value, int digits) {
    static const char kHex[] = "0123456789ABCDEF";
    at = Append(out, at, cap, "0x");
    for (int i = digits - 1; i >= 0 && at + 1 < cap; --i) out[at++] = kHex[(value >> (i * 4)) & 0xF];
    return at;
}

void RestorePrevious(int sig) {
    for (int i = 0; i < kFaultSignalCount; ++i)
        if (kFaultSignals[i] == sig) sigaction(sig, &g_guard.previous[i], nullptr);
}

void OnFault(int sig, siginfo_t* info, void*) {
    if (info->si_code <= 0) {
        // Sent by a process, not raised by an instruction: the previous
        // disposition takes it once this handler returns.
        RestorePrevious(sig);
        raise(sig);
        return;
    }
    for (int i = g_guard.cleanupCount - 1; i >= 0; --i) g_guard.cleanups[i]();

    DWORD code = CodeForSignal(sig, info->si_code);
    char line[200];
    size_t n = 0;
    n = Append(line, n, sizeof line, program_invocation_short_name);
    n = Append(line, n, sizeof line, ": fault: ");
    n = Append(line, n, sizeof line, SignalName(sig));
    n = Append(line, n, sizeof line, " at address ");
    n = AppendHex(line, n, sizeof line, (unsigned long long)(uintptr_t)info->si_addr, 2 * sizeof(void*));
    n = Append(line, n, sizeof line, ", exception ");
    n = AppendHex(line, n, sizeof line, code, 8);
    n = Append(line, n, sizeof line, "; ending\n");
    ssize_t ignored = write(STDERR_FILENO, line, n);
    (void)ignored;
    _exit((int)code);
}

void InstallFaultHandler() {
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t alt;
        alt.ss_sp = g_faultStack;
        alt.ss_size = sizeof g_faultStack;
        alt.ss_flags = 0;
        sigaltstack(&alt, nullptr);
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kFaultSignalCount; ++i) sigaction(kFaultSignals[i], &action, &g_guard.previous[i]);
    g_guard.installed = true;
}

void RemoveFaultHandler() {
    if (!g_guard.installed) return;
    for (int i = 0; i < kFaultSignalCount; ++i) sigaction(kFaultSignals[i], &g_guard.previous[i], nullptr);
    g_guard.installed = false;
}

void Describe(const char* text) {
    size_t i = 0;
    for (; text[i] && i + 1 < sizeof g_guard.description; ++i) g_guard.description[i] = text[i];
    g_guard.description[i] = 0;
}

}  // namespace

namespace platform_seh {

GuardRegion::GuardRegion() {
    if (g_guard.depth++ == 0) InstallFaultHandler();
}

GuardRegion::~GuardRegion() {
    if (--g_guard.depth == 0) RemoveFaultHandler();
}

EXCEPTION_POINTERS* EnterFilter() {
    memset(&g_guard.record, 0, sizeof g_guard.record);
    memset(&g_guard.context, 0, sizeof g_guard.context);
    g_guard.record.ExceptionCode = kCppExceptionCode;
    g_guard.record.ExceptionFlags = kNoncontinuable;
    g_guard.pointers.ExceptionRecord = &g_guard.record;
    g_guard.pointers.ContextRecord = &g_guard.context;
    Describe("");
    try {
        throw;
    } catch (const std::exception& e) {
        Describe(e.what());
    } catch (...) {
    }
    return &g_guard.pointers;
}

void Decide(LONG disposition) {
    if (disposition != EXCEPTION_EXECUTE_HANDLER) throw;
    g_guard.handlerPending = true;
}

bool TakeHandler() {
    bool run = g_guard.handlerPending;
    g_guard.handlerPending = false;
    return run;
}

EXCEPTION_POINTERS* CurrentPointers() { return &g_guard.pointers; }

DWORD CurrentCode() { return g_guard.record.ExceptionCode; }

}  // namespace platform_seh

namespace kernel {

bool RegisterFaultCleanup(void (*cleanup)(void)) {
    const int capacity = sizeof(g_guard.cleanups) / sizeof(g_guard.cleanups[0]);
    if (!cleanup || g_guard.cleanupCount >= capacity) return false;
    g_guard.cleanups[g_guard.cleanupCount++] = cleanup;
    return true;
}

const char* CurrentFaultDescription() { return g_guard.description; }

}  // namespace kernel
