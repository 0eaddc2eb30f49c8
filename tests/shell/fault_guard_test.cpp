// The structured-exception guard: filters see the fault and decide, the
// handler runs after the guarded statement, and a synchronous fault inside a
// guard ends the process with one line and the fault's code.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <stdexcept>

#include <excpt.h>

namespace {

LONG g_filterCalls;
DWORD g_filterCode;

LONG Filter(EXCEPTION_POINTERS* info, LONG answer) {
    ++g_filterCalls;
    g_filterCode = info->ExceptionRecord->ExceptionCode;
    return answer;
}

int Guarded(void (*body)(), LONG answer) {
    int handled = 0;
    __try {
        body();
    } __except (Filter(GetExceptionInformation(), answer)) {
        handled = (int)GetExceptionCode();
    }
    return handled;
}

void Nothing() {}
void Throws() { throw std::runtime_error("boom"); }

TEST(FaultGuard, FilterDecidesAboutAnEscapingException) {
    g_filterCalls = 0;
    EXPECT_EQ(Guarded(Nothing, EXCEPTION_EXECUTE_HANDLER), 0);
    EXPECT_EQ(g_filterCalls, 0);

    EXPECT_EQ((DWORD)Guarded(Throws, EXCEPTION_EXECUTE_HANDLER), 0xE06D7363u);
    EXPECT_EQ(g_filterCalls, 1);
    EXPECT_EQ(g_filterCode, 0xE06D7363u);

    // Declined or "continue": the exception goes on to the outer handlers.
    EXPECT_THROW(Guarded(Throws, EXCEPTION_CONTINUE_SEARCH), std::runtime_error);
    EXPECT_THROW(Guarded(Throws, EXCEPTION_CONTINUE_EXECUTION), std::runtime_error);
    EXPECT_EQ(g_filterCalls, 3);
}

TEST(FaultGuard, InnerGuardDeclinesOuterGuardHandles) {
    int outer = 0;
    __try {
        Guarded(Throws, EXCEPTION_CONTINUE_SEARCH);
        ADD_FAILURE() << "the inner guard swallowed the exception";
    } __except (EXCEPTION_EXECUTE_HANDLER) {
        outer = 1;
    }
    EXPECT_EQ(outer, 1);
    // The handler flag was consumed: a later clean run does not see it.
    EXPECT_EQ(Guarded(Nothing, EXCEPTION_EXECUTE_HANDLER), 0);
}

volatile uintptr_t g_badAddress = 0x10;
volatile int g_zero = 0;

void Segfault() { *(volatile int*)g_badAddress = 1; }
// The sanitizer would report the division itself; the test wants the trap.
__attribute__((no_sanitize("undefined"))) void DivideByZero() { g_zero = 7 / g_zero; }

TEST(FaultGuardDeathTest, SynchronousFaultEndsTheProcessWithItsCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(Guarded(Segfault, EXCEPTION_EXECUTE_HANDLER), testing::ExitedWithCode(0x05),
                "^[^\n]*: fault: access violation \\(SIGSEGV\\) at address 0x0+10, exception 0xC0000005; ending\n$");
    EXPECT_EXIT(Guarded(DivideByZero, EXCEPTION_EXECUTE_HANDLER), testing::ExitedWithCode(0x94),
                "arithmetic fault .*exception 0xC0000094; ending");
}

TEST(FaultGuardDeathTest, OutsideAGuardAFaultKeepsItsOwnDisposition) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Guarded(Nothing, EXCEPTION_EXECUTE_HANDLER);  // installs and removes the handler
    // Killed by the signal, or a sanitizer's report: anything but the guard.
    auto notTheGuard = [](int status) { return WIFSIGNALED(status) || WEXITSTATUS(status) != 0x05; };
    EXPECT_EXIT(Segfault(), notTheGuard, "");
}

}  // namespace
