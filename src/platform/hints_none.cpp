// Where no cheaper way is known, pages come as each is first touched, a
// file reaches the disk when it is flushed, and threads share descriptors.
#include "platform/hints.h"

namespace heftscan {

void prepareFill(void*, std::size_t) {}

void startWriteback(std::intptr_t) {}

void settleHeapBeforeThreads() {}

void keepNewDescriptorsToThisThread(std::size_t) {}

}  // namespace heftscan
