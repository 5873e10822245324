#pragma once
// The interrupt key as an ordinary event: no program logic runs in a signal
// handler. A watcher thread waits for the signal and calls back once.

#include <atomic>
#include <cstdint>
#include <functional>

#include "common/result.h"

namespace heftscan {

// Blocks SIGINT in the calling thread, and so in every thread it starts
// afterwards, then starts a detached watcher that waits for the first SIGINT,
// runs `onInterrupt` and ends. Later interrupts stay pending and do nothing.
// Call before any other thread is started. Other signals are left alone.
// When no thread can be started, the key is left as it was and the error
// ("cannot start a thread: ...") returned.
Status startInterruptWatcher(std::function<void()> onInterrupt);

// How many times the process was continued after being stopped (SIGCONT),
// counted from the first countContinues() on; a plain relaxed load, cheap
// enough to read beside every clock read of the walk. Always 0 where the
// system has no such signal.
const std::atomic<std::uint32_t>& continueCount();

// Starts the count: a handler that only bumps it. Calls that the signal
// breaks into are restarted. Does nothing on Windows.
void countContinues();

}  // namespace heftscan
