// Kernel state: the family the version query reports, the tick clock and
// its test offset, the command line, the last-error value.
#pragma once

#include <stdint.h>

#include <string>

namespace platform {

enum class Family { Nt, Win9x };

struct KernelState {
    bool familyKnown = false;
    Family family = Family::Nt;
    uint64_t startNs = 0;    // monotonic clock at start-up (0: not read yet)
    uint64_t offsetMs = 0;   // added by tests; only ever moves the clock forward
    bool commandLineSet = false;
    std::string commandLine;
    uint32_t lastError = 0;
};

}  // namespace platform
