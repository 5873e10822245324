// A page fault costs microseconds, and several times that in a virtual
// machine: a big buffer is backed in one call instead, with huge pages for
// the part of it that whole huge pages fit in.
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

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

#ifdef __GLIBC__
void* allocateOnce(void*) {
  void* volatile small = std::malloc(64);
  std::free(small);
  return nullptr;
}
#endif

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
  // Against no early write-back: deep 1.050x (bench/LEDGER.md).
  (void)::sync_file_range(static_cast<int>(file), 0, 0, SYNC_FILE_RANGE_WRITE);
}

void settleHeapBeforeThreads() {
#ifdef __GLIBC__
  // Heaps widened 16 MiB at a time: a thread's arena is then mapped with
  // room for a run's history instead of widened by one mprotect per few
  // pages as it fills, and the first heap no longer grows by brk while the
  // walk runs. Setting the pad fixes glibc's other limits too, which would
  // otherwise rise as the first big blocks are freed: blocks below 4 MiB
  // come from the heap rather than from a mapping of their own, and a heap
  // is given back only past 64 MiB free at its top.
  (void)::mallopt(M_MMAP_THRESHOLD, 4 << 20);
  (void)::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  (void)::mallopt(M_TOP_PAD, 16 << 20);
  // The first heap widened now, while this is the only thread; through a
  // volatile, since a block that is never used may be left unallocated.
  void* volatile block = std::malloc(std::size_t{1} << 20);
  std::free(block);
  // And a second heap mapped now by a thread that ends at once: glibc
  // hands a finished thread's heap to the next thread that allocates (the
  // history's reader) and its stack to the next thread started.
  // A thread that cannot be started leaves the heap to the reader.
  pthread_t first;
  if (::pthread_create(&first, nullptr, allocateOnce, nullptr) == 0) (void)::pthread_join(first, nullptr);
#endif
}

void keepNewDescriptorsToThisThread(std::size_t descriptors) {
  // A copy of the table for this thread; on failure it stays shared.
  // Against a shared table: many-dirs 1.088x (bench/LEDGER.md).
  if (::unshare(CLONE_FILES) != 0) return;
  // The table grows to hold the highest descriptor asked for; one above
  // the limit would be refused. Past 65,536 the table would take over half
  // a MiB of the kernel's memory for a walk that seldom holds so many.
  rlimit lim{};
  if (descriptors == 0 || ::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur < 2) return;
  const rlim_t highest = std::min<rlim_t>({descriptors + 64, lim.rlim_cur - 1, rlim_t{1} << 16});
  // Against a table grown as the walk opens more: many-dirs 1.044x (bench/LEDGER.md).
  for (int fd = 0; fd <= 2; ++fd) {
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(highest));
    if (high >= 0) {
      (void)::close(high);
      return;
    }
  }
}

}  // namespace heftscan
