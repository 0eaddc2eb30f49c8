// Structured exception handling, written as the system writes it:
//
//     __try { ... } __except (filter) { handler }
//
// with GetExceptionInformation() (filter only) and GetExceptionCode()
// (filter and handler). There is no structured exception mechanism on this
// platform, so the guard is made of two parts.
//
// C++ exceptions. __try opens a guard region and a C++ try block; __except
// catches whatever escapes it, fills an EXCEPTION_RECORD for it (code
// 0xE06D7363, the C++ exception code, non-continuable), evaluates the filter
// inside the catch and acts on the answer: EXCEPTION_EXECUTE_HANDLER runs the
// handler after the try statement, once the exception is finished with;
// EXCEPTION_CONTINUE_SEARCH rethrows to the outer handlers;
// EXCEPTION_CONTINUE_EXECUTION cannot resume a thrown exception and, as for
// any non-continuable exception, goes on to the outer handlers.
//
// Faults. A synchronous SIGSEGV, SIGBUS, SIGFPE or SIGILL raised while a
// guard region is open cannot soundly become an exception (the faulting
// instruction is in the middle of arbitrary code, and neither unwinding from
// a signal handler nor jumping out of one is safe in C++). While the
// outermost region is open the platform's fault handler is installed, on an
// alternate stack so that a stack overflow reaches it too. It does what the
// filter and handler would have done, using only async-signal-safe calls:
// it runs the cleanups the platform registered for this case (see
// kernel/fault_guard.h), writes one line on standard error naming the fault,
// and ends the process with the fault's exception code as exit code (as an
// unhandled fault does), so the low byte is never 0. The display server
// releases any keyboard or pointer grab when the process's connection
// closes, and the system's own process-wide state ends with the process. A
// signal sent by another process (kill) is not a fault of this code: the
// previous disposition takes it.
//
// Differences from the compiler keyword, none of which the system relies on:
// break and continue inside __try act on the statement around it as usual;
// the filter runs after the stack below the guard has been unwound (C++
// destructors run before the filter, not after). This header takes over
// __try, which the C++ library also uses internally: include it after every
// standard library header.
#pragma once

#include <exception>

#include <windows.h>

namespace platform_seh {

// Open while its try block and filter run; installs the fault handler at
// the outermost level.
struct GuardRegion {
    GuardRegion();
    ~GuardRegion();
    GuardRegion(const GuardRegion&) = delete;
    GuardRegion& operator=(const GuardRegion&) = delete;
};

// Inside the catch: describes the exception being handled and returns it.
EXCEPTION_POINTERS* EnterFilter();
// Inside the catch: rethrows unless disposition is EXCEPTION_EXECUTE_HANDLER.
void Decide(LONG disposition);
// True once after Decide chose the handler.
bool TakeHandler();
EXCEPTION_POINTERS* CurrentPointers();
DWORD CurrentCode();

}  // namespace platform_seh

#undef __try
#define __try if (::platform_seh::GuardRegion plonkadeGuardRegion_{}; true) try
#define __except(filter)                                                                  \
    catch (...) {                                                                         \
        ::platform_seh::Decide((::platform_seh::EnterFilter(), (LONG)(filter)));          \
    }                                                                                     \
    if (::platform_seh::TakeHandler())
#define GetExceptionInformation() (::platform_seh::CurrentPointers())
#define GetExceptionCode() (::platform_seh::CurrentCode())
