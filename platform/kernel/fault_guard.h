// The platform side of the structured-exception guard (include/excpt.h).
// Platform-internal: the system's code never includes this.
#pragma once

#include <windows.h>

namespace kernel {

// Registers a cleanup that the fault path runs when a synchronous fault ends
// the process inside a guard region. It runs in a signal handler: it may use
// only async-signal-safe calls and must not take locks or allocate. Cleanups
// run last registered first; at most 8 are kept (the rest are refused,
// false).
bool RegisterFaultCleanup(void (*cleanup)(void));

// While a filter of a guard runs on a C++ exception: the exception's what()
// text, or "" when it is not a std::exception. Valid until the next fault.
const char* CurrentFaultDescription();

}  // namespace kernel
