#pragma once
// The live status line, redrawn every 300 ms from the newest update while
// the walk runs, and cleared when it ends.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/bounded_queue.h"
#include "common/handoff.h"
#include "common/records.h"
#include "common/stop_request.h"
#include "platform/console.h"

namespace heftscan {

// Runs until `progChan` is closed and empty or `ctx` is raised, then clears
// the line and sends true on `done`, waiting until it is taken.
void progressReporter(const StopRequest& ctx, BoundedQueue<progressUpdate>& progChan,
                      Handoff<bool>& done, OutputSink& out);

}  // namespace heftscan
