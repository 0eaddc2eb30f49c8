// Counts heap allocations made anywhere in the test binary: the C
// allocator through the linker's --wrap, and the global operator new.
#pragma once

long AllocationCount();
