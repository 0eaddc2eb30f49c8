// Noticing that the machine slept: the boot-time clock runs on through a
// suspend, the monotonic one does not, so a jump in their difference is a
// suspend and resume.
//
// The two clocks cannot be read at once. The monotonic clock is read on both
// sides of the boot-time one, so the gap taken can only come out too large,
// by at most the time between the reads; readings that took long are not
// used, and the baseline is the smallest gap seen. Reading them the other way
// round, or truncating each to milliseconds first, makes a machine that never
// slept look as if it had.
#pragma once

#include <stdint.h>

namespace user {

struct SuspendWatch {
    bool known = false;
    int64_t baselineNs = 0;
};

// Readings in nanoseconds. True once for each suspend noticed.
bool SuspendWatchResumed(SuspendWatch& w, int64_t monoBefore, int64_t boot, int64_t monoAfter);

}  // namespace user
