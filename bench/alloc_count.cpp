// The counting hooks: the executable's malloc, calloc, realloc, the aligned
// forms and operator new interpose on the C library's, count, and call the
// C library's own entry points, so nothing else changes.
#include "bench/alloc_count.h"

#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

std::atomic<bool> CountingAllocations{false};

namespace {

std::atomic<uint64_t> Allocations{0};

inline void Count() {
  if (CountingAllocations.load(std::memory_order_relaxed)) Allocations.fetch_add(1, std::memory_order_relaxed);
}

void* NewBlock(size_t size) {
  Count();
  void* block = __libc_malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

uint64_t AllocationCount() { return Allocations.load(); }

bool AllocationHooksWork() {
  bool was = CountingAllocations.exchange(true);
  uint64_t before = AllocationCount();
  void* (*volatile allocate)(size_t) = malloc;  // through a pointer, so no call is optimised away
  void* block = allocate(24);
  free(block);
  uint64_t afterMalloc = AllocationCount();
  int* volatile number = new int(7);
  delete number;
  uint64_t afterNew = AllocationCount();
  CountingAllocations = was;
  return afterMalloc == before + 1 && afterNew == afterMalloc + 1;
}

extern "C" {
void* malloc(size_t size) {
  Count();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  Count();
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
  Count();
  return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
  Count();
  void* block = __libc_memalign(alignment, size);
  if (block == nullptr) return 12;  // ENOMEM
  *out = block;
  return 0;
}
void free(void* pointer) { __libc_free(pointer); }
}

void* operator new(size_t size) { return NewBlock(size); }
void* operator new[](size_t size) { return NewBlock(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  Count();
  return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  Count();
  return __libc_malloc(size == 0 ? 1 : size);
}
void operator delete(void* pointer) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer) noexcept { __libc_free(pointer); }
void operator delete(void* pointer, size_t) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer, size_t) noexcept { __libc_free(pointer); }
