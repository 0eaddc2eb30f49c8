#include "alloc_count.h"

#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <new>

namespace {
std::atomic<long> g_newCalls{0};
}

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t bytes) {
    g_newCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }

namespace bench {

AllocMark MarkAllocs() { return AllocMark{g_newCalls.load(), mallinfo2().uordblks}; }

long NewCallsSince(const AllocMark& m) { return g_newCalls.load() - m.newCalls; }

long HeapGrowthSince(const AllocMark& m) {
    return static_cast<long>(mallinfo2().uordblks) - static_cast<long>(m.heapBytes);
}

}  // namespace bench
