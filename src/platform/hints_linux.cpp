#include <sched.h>

#include "platform/hints.h"

namespace heftscan {

void keepNewDescriptorsToThisThread() {
  // A copy of the table for this thread; on failure it stays shared.
  (void)::unshare(CLONE_FILES);
}

}  // namespace heftscan
