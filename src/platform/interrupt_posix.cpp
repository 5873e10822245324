/*
 * Blocks SIGINT before starting a detached thread, which inherits the mask as sigwait needs and
 * runs the callback outside any signal handler.
 */
#include "platform/interrupt.h"

#include <signal.h>

#include <thread>

namespace heftscan {

void startInterruptWatcher(std::function<void()> onInterrupt) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, cb = std::move(onInterrupt)] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    cb();
  }).detach();
}

}  // namespace heftscan
