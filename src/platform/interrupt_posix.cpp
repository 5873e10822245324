/*
 * Turns SIGINT into one callback on a thread of its own, where ordinary code may run, and counts
 * SIGCONT in an atomic.
 */
#include "platform/interrupt.h"

#include <signal.h>

#include "common/start_thread.h"

namespace heftscan {

namespace {

std::atomic<std::uint32_t> continues{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

void onContinue(int) { continues.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

Status startInterruptWatcher(std::function<void()> onInterrupt) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &set, &before);
  Result<std::thread> watcher = startThread([set, cb = std::move(onInterrupt)] {
    int sig = 0;
    // sigwait returns an error number, so a nonzero result means no signal was taken.
    while (sigwait(&set, &sig) != 0) {
    }
    cb();
  });
  if (!watcher.ok()) {
    // Restores the saved mask instead of unblocking, so a SIGINT the caller had already blocked
    // stays blocked.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return watcher.error();
  }
  watcher.value().detach();
  return Ok{};
}

const std::atomic<std::uint32_t>& continueCount() { return continues; }

void countContinues() {
  struct sigaction sa {};
  sa.sa_handler = onContinue;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &sa, nullptr);
}

}  // namespace heftscan
