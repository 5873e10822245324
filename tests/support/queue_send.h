#pragma once
// A whole item sent into a BoundedQueue, as tests send them; the walk
// writes its items into their slots in place.

#include <utility>

#include "common/bounded_queue.h"

namespace heftscan::testing {

template <class T>
bool send(BoundedQueue<T>& queue, T item) {
  return queue.sendInPlace([&](T& slot) { slot = std::move(item); });
}

}  // namespace heftscan::testing
