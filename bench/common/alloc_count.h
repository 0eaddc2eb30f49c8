// For benchmarks that check a frame allocates nothing: every operator new
// of the binary is counted, and the heap in use is read from malloc.
#pragma once

#include <stddef.h>

namespace bench {

struct AllocMark {
    long newCalls;
    size_t heapBytes;
};

AllocMark MarkAllocs();
// operator new calls since `m`.
long NewCallsSince(const AllocMark& m);
// Growth of the heap in use since `m`, in bytes (negative when it shrank).
long HeapGrowthSince(const AllocMark& m);

}  // namespace bench
