// Where no cheaper way is known, threads share descriptors.
#include "platform/hints.h"

namespace heftscan {

void keepNewDescriptorsToThisThread() {}

}  // namespace heftscan
