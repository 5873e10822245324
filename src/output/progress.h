#pragma once
// The live status line, redrawn every 300 ms from the newest update while
// the walk runs, and cleared when it ends. The reporter runs in a thread of
// its own; it alone writes to standard output until it hands over `done`.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bounded_queue.h"
#include "common/handoff.h"
#include "common/records.h"
#include "common/stop_request.h"
#include "output/colors.h"
#include "platform/console.h"

namespace heftscan {

inline constexpr std::chrono::nanoseconds kProgressPeriod{300000000};

// The queue between the walk and the line. The line shows only the newest
// update at each tick, so a full queue gives way to the walk (dropping its
// oldest update) instead of making the walk wait for the line.
inline constexpr std::size_t kProgressQueueCapacity = 10;
inline constexpr std::size_t kShownDirLength = 40;

// `path` when it is at most `maxLen` bytes, otherwise its first `maxLen` - 3
// bytes and "..." (the cut may split a multi-byte character). A `maxLen`
// below 3 gives just "...".
std::string shortenPath(std::string_view path, std::size_t maxLen);

// The same rule in terminal columns: `path` when it takes at most
// `maxColumns`, otherwise the whole characters that fit in `maxColumns` - 3
// columns and "...".
std::string shortenPathToColumns(std::string_view path, std::size_t maxColumns);

// The status line for `u`, without the clear-line prefix: the directory is
// shortened to 40 bytes, its control characters shown as '?', then padded
// with spaces to 40 characters. On a terminal `columns` wide (0: not a
// terminal) that it would not fit in with a column to spare, the directory
// field narrows instead, shortened by columns and padded to the width left;
// when fewer than kLeastShownDirColumns would be left, the counters
// ("Dirs: ... | Size: ...") stand alone, cut by fitToColumns if need be.
std::string progressLine(const progressUpdate& u, std::size_t columns = 0);
inline constexpr std::size_t kLeastShownDirColumns = 10;

// `line` cut so that it takes at most `columns` - 1 terminal columns and a
// terminal that wide never wraps it: escape sequences take no column and are
// kept whole, the cut falls between code points (an invalid byte counts as
// one column, a wide character two, a combining mark none), and a line cut
// while a colour is on ends with the reset. A line that fits, or a
// `columns` of 0 (not a terminal), is returned unchanged.
std::string fitToColumns(std::string line, std::size_t columns);

// A steady beat on `Clock`: each tick is due one period after the previous
// one was due, so the time spent drawing does not shift the beat.
template <class Clock>
class Ticker {
 public:
  Ticker(typename Clock::time_point start, typename Clock::duration period)
      : due_(start + period), period_(period) {}

  typename Clock::time_point due() const { return due_; }

  // Moves on after the tick that was due has been handled at `now`. Beats
  // that already passed as well are skipped rather than drawn in a burst.
  void advance(typename Clock::time_point now) {
    due_ += period_;
    if (now > due_) due_ += ((now - due_) / period_ + 1) * period_;
  }

 private:
  typename Clock::time_point due_;
  typename Clock::duration period_;
};

// Runs until `progChan` is closed and empty or `ctx` is raised, then clears
// the line and sends true on `done`, waiting until it is taken.
void progressReporter(const StopRequest& ctx, BoundedQueue<progressUpdate>& progChan,
                      Handoff<bool>& done, OutputSink& out);

// The same with a chosen clock. A clock that a condition variable cannot
// follow must call progChan.wakeReceiver() whenever it moves.
template <class Clock>
void progressReporterWithClock(const StopRequest& ctx, BoundedQueue<progressUpdate>& progChan,
                               Handoff<bool>& done, OutputSink& out) {
  using Wait = BoundedQueue<progressUpdate>::Wait;
  Ticker<Clock> ticker(Clock::now(), std::chrono::duration_cast<typename Clock::duration>(kProgressPeriod));
  progressUpdate last;
  std::vector<progressUpdate> batch;
  std::string text;
  for (;;) {
    if (progChan.receiveUntil(ticker.due(), batch) != Wait::Timeout || ctx.raised()) break;
    // Updates between two ticks replace one another; only the newest counts.
    if (!batch.empty()) last = std::move(batch.back());
    batch.clear();
    ticker.advance(Clock::now());
    text.assign(kClearLine);
    // The width is asked at every tick, so a resized window is followed.
    text += progressLine(last, out.columns());
    out.write(text);
    out.flush();
  }
  out.write(kClearLine);
  out.flush();
  done.send(true);
}

}  // namespace heftscan
