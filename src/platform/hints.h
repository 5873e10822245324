#pragma once
// Hints to the system about what the program is about to do. They change
// only how soon the system does its part, never a result, and never fail.

#include <cstddef>
#include <cstdint>

namespace heftscan {

// [p, p + bytes) is about to be written whole: back it now, in large pages
// where the system has them, rather than with one fault per page as each is
// first touched. What the memory holds is kept.
void prepareFill(void* p, std::size_t bytes);

// How much of a file being replaced is written between two calls to
// startWriteback.
inline constexpr std::uint64_t kWritebackStep = std::uint64_t{1} << 20;

// Asks the system to start writing the open file's unwritten pages to disk
// now, without waiting for them, so that the flush at the end waits less.
void startWriteback(std::intptr_t file);

// Call before the run's first thread starts. Sets up the heaps that the
// threads allocate from (the history's reader's included) in a few steps
// now, so that from the walk's first listing to the report no thread maps,
// trims or widens memory: each such change takes the address space's lock
// for writing, and every other thread's page faults can queue behind it.
// No time measured on this machine, deep 0.998x; writers of that lock
// from the first listing to the save, 0 against 49 on deep (bench/LEDGER.md).
void settleHeapBeforeThreads();

// Descriptors that the calling thread opens from now on are its own: the
// threads already running neither see them nor share a table with it. The
// system then counts no references on an open directory at every call that
// uses it, as it must while other threads could close it. Descriptors open
// now stay open for every thread. The new table is grown at once to hold
// `descriptors` more, while no other thread shares it: a shared table grows
// only after an RCU grace period, 13 to 22 ms of waiting on many-dirs.
void keepNewDescriptorsToThisThread(std::size_t descriptors);

}  // namespace heftscan
