#include "output/progress.h"

#include <chrono>

// Temporary consumer that discards updates until the status line lands.
namespace heftscan {

void progressReporter(const StopRequest&, BoundedQueue<progressUpdate>& progChan,
                      Handoff<bool>& done, OutputSink&) {
  std::deque<progressUpdate> items;
  for (;;) {
    auto w = progChan.receiveUntil(std::chrono::steady_clock::now() + std::chrono::hours(1), items);
    items.clear();
    if (w == BoundedQueue<progressUpdate>::Wait::Closed || w == BoundedQueue<progressUpdate>::Wait::Stopped) break;
  }
  done.send(true);
}

}  // namespace heftscan
