#pragma once
// The interrupt key as an ordinary event: no program logic runs in a signal
// handler. A watcher thread waits for the signal and calls back once.

#include <functional>

namespace heftscan {

// Blocks SIGINT in the calling thread, and so in every thread it starts
// afterwards, then starts a detached watcher that waits for the first SIGINT,
// runs `onInterrupt` and ends. Later interrupts stay pending and do nothing.
// Call before any other thread is started. Other signals are left alone.
void startInterruptWatcher(std::function<void()> onInterrupt);

}  // namespace heftscan
