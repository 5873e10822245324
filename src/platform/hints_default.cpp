// Where no cheaper way is known, pages come as each is first touched, and
// a file reaches the disk when it is flushed.
#include "platform/hints.h"

namespace heftscan {

void prepareFill(void*, std::size_t) {}

void startWriteback(std::intptr_t) {}

}  // namespace heftscan
