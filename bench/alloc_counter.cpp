/*
 * Replaces global operator new and delete with versions built on malloc and free. The replaced
 * forms of new add one to a per-thread counter, so a caller reads allocationCount before and after
 * a stretch of code on the same thread and subtracts.
 */
#include "alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local std::uint64_t tAllocations = 0;

void* allocate(std::size_t n) {
  ++tAllocations;
  // malloc may return null for zero bytes, which would look like exhaustion here, so such a
  // request asks for one.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace heftscan::bench {

std::uint64_t allocationCount() { return tAllocations; }

}  // namespace heftscan::bench

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  ++tAllocations;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  ++tAllocations;
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
