/*
 * Counts heap allocations so that a test can compare AllocationCount before and after a piece of
 * work; the linker's wrap option sends malloc, calloc and realloc calls here, and operator new
 * joins the count by calling malloc.
 */
#include "allocation_counter.h"

#include <stdlib.h>

#include <new>

static long s_allocations;

long AllocationCount() { return s_allocations; }

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);

void* __wrap_malloc(size_t size) {
    ++s_allocations;
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
    ++s_allocations;
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* p, size_t size) {
    ++s_allocations;
    return __real_realloc(p, size);
}
}

void* operator new(size_t size) {
    // Counted once, inside the wrapped malloc. Zero becomes 1 because malloc(0) may return null,
    // which would look like a failure.
    void* p = malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
