// Counts heap allocations in the process that links this: every malloc-family
// call and every operator new, from any thread, while counting is on. The
// hooks hand the work to the C library's own allocator.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<bool> CountingAllocations;
// Allocations made while counting was on, since the process started.
uint64_t AllocationCount();
// True when a malloc and an operator new made here were both counted (the hooks are in place).
bool AllocationHooksWork();
