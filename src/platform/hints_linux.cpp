// A page fault costs microseconds, and several times that in a virtual
// machine: a big buffer is backed in one call instead, with huge pages for
// the part of it that whole huge pages fit in.
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>

#include "platform/hints.h"

// Linux 5.14's value, for C library headers older than it (musl 1.2.3).
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace heftscan {

namespace {

constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

std::uintptr_t roundUp(std::uintptr_t v, std::uintptr_t to) { return (v + to - 1) & ~(to - 1); }
std::uintptr_t roundDown(std::uintptr_t v, std::uintptr_t to) { return v & ~(to - 1); }

// Kernels before 5.14 refuse it: their pages then come one fault at a time,
// as without the hint.
void populate(std::uintptr_t lo, std::uintptr_t hi) {
  if (hi > lo) (void)::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE);
}

}  // namespace

void prepareFill(void* p, std::size_t bytes) {
  const auto lo = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t hi = lo + bytes;
  // Only pages that lie wholly inside the buffer: the ones at its ends may
  // be shared with other allocations, which are left as they are.
  const std::uintptr_t hugeLo = roundUp(lo, kHugePage), hugeHi = roundDown(hi, kHugePage);
  if (hugeHi > hugeLo) (void)::madvise(reinterpret_cast<void*>(hugeLo), hugeHi - hugeLo, MADV_HUGEPAGE);
  populate(roundUp(lo, kPage), roundDown(hi, kPage));
}

void startWriteback(std::intptr_t file) {
  (void)::sync_file_range(static_cast<int>(file), 0, 0, SYNC_FILE_RANGE_WRITE);
}

void keepNewDescriptorsToThisThread() {
  // A copy of the table for this thread; on failure it stays shared.
  (void)::unshare(CLONE_FILES);
}

}  // namespace heftscan
