#pragma once
// Hints to the system about what the program is about to do. They change
// only how soon the system does its part, never a result, and never fail.

namespace heftscan {

// Descriptors that the calling thread opens from now on are its own: the
// threads already running neither see them nor share a table with it. The
// system then counts no references on an open directory at every call that
// uses it, as it must while other threads could close it. Descriptors open
// now stay open for every thread. Many-dirs 8.8 % faster (bench/LEDGER.md).
void keepNewDescriptorsToThisThread();

}  // namespace heftscan
