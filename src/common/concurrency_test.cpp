#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <thread>
#include <vector>

#include "common/bounded_queue.h"
#include "common/handoff.h"
#include "common/stop_request.h"

namespace heftscan {
namespace {

using namespace std::chrono_literals;
using Queue = BoundedQueue<int>;
using Wait = Queue::Wait;

std::chrono::steady_clock::time_point never() { return std::chrono::steady_clock::now() + 1h; }
std::chrono::steady_clock::time_point past() { return std::chrono::steady_clock::now() - 1s; }

// Spins until a send is parked on the full queue; no sleeping involved.
void waitForBlockedSender(Queue& q) {
  while (!q.senderWaiting()) std::this_thread::yield();
}

TEST(BoundedQueue, DeliversInOrderAndNeverHoldsMoreThanCapacity) {
  Queue q(10);
  constexpr int kCount = 5000;
  std::thread sender([&] {
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(q.send(i));
    q.close();
  });
  std::vector<int> got;
  std::vector<int> batch;
  for (;;) {
    const Wait w = q.receiveUntil(never(), batch);
    EXPECT_LE(batch.size(), 10u);
    got.insert(got.end(), batch.begin(), batch.end());
    batch.clear();
    if (w == Wait::Closed) break;
    ASSERT_EQ(w, Wait::Items);
  }
  sender.join();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(q.receiveUntil(never(), batch), Wait::Closed);
  EXPECT_TRUE(batch.empty());
}

TEST(BoundedQueue, SendWaitsOnlyWhileFull) {
  Queue q(3);
  // Below capacity nothing waits, with no receiver at all.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(q.send(i));
  EXPECT_FALSE(q.senderWaiting());
  auto fourth = std::async(std::launch::async, [&] { return q.send(3); });
  waitForBlockedSender(q);
  std::deque<int> got;
  EXPECT_EQ(q.receiveUntil(past(), got), Wait::Timeout);
  EXPECT_TRUE(fourth.get());
  EXPECT_EQ(q.receiveUntil(past(), got), Wait::Timeout);
  EXPECT_EQ(got, (std::deque<int>{0, 1, 2, 3}));
}

TEST(BoundedQueue, ReceiveOutcomes) {
  Queue q(10);
  std::vector<int> got;
  // Nothing queued and the deadline gone.
  EXPECT_EQ(q.receiveUntil(past(), got), Wait::Timeout);
  EXPECT_TRUE(got.empty());
  // Below the wake mark items wait for the deadline, then all come out.
  q.send(1);
  q.send(2);
  EXPECT_EQ(q.receiveUntil(past(), got), Wait::Timeout);
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
  // Half full returns at once, long before the deadline; appends to `out`.
  for (int i = 3; i <= 7; ++i) q.send(i);
  EXPECT_EQ(q.receiveUntil(never(), got), Wait::Items);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  // The rest comes out with the close, then the end stays.
  got.clear();
  q.send(8);
  q.close();
  EXPECT_FALSE(q.send(9));
  EXPECT_EQ(q.receiveUntil(never(), got), Wait::Closed);
  EXPECT_EQ(got, (std::vector<int>{8}));
  EXPECT_EQ(q.receiveUntil(never(), got), Wait::Closed);
  EXPECT_EQ(got, (std::vector<int>{8}));
}

TEST(BoundedQueue, WakeMarkWakesASleepingReceiver) {
  Queue q(10);
  auto receiver = std::async(std::launch::async, [&] {
    std::vector<int> got;
    while (got.size() < 5) {
      if (q.receiveUntil(never(), got) != Wait::Items) break;
    }
    return got;
  });
  for (int i = 0; i < 5; ++i) q.send(i);
  EXPECT_EQ(receiver.get(), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(BoundedQueue, DropOldestNeverWaitsAndKeepsTheNewestInOrder) {
  Queue q(3, WhenFull::DropOldest);
  // No receiver at all: a waiting send would hang here.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(q.send(i));
  EXPECT_FALSE(q.senderWaiting());
  std::vector<int> got;
  EXPECT_EQ(q.receiveUntil(past(), got), Wait::Timeout);
  EXPECT_EQ(got, (std::vector<int>{97, 98, 99}));
  // Sends never wake the receiver early; the close does, with the rest.
  auto receiver = std::async(std::launch::async, [&] {
    std::vector<int> rest;
    const Wait w = q.receiveUntil(never(), rest);
    return std::make_pair(w, rest);
  });
  for (int i = 0; i < 10; ++i) q.send(i);
  q.close();
  const auto [w, rest] = receiver.get();
  EXPECT_EQ(w, Wait::Closed);
  EXPECT_EQ(rest, (std::vector<int>{7, 8, 9}));
  EXPECT_FALSE(q.send(1));
}

TEST(BoundedQueue, DropOldestGivesUpAfterAStop) {
  StopRequest stop;
  Queue q(2, WhenFull::DropOldest);
  q.watch(stop);
  ASSERT_TRUE(q.send(1));
  stop.raise();
  EXPECT_FALSE(q.send(2));
  std::vector<int> got;
  EXPECT_EQ(q.receiveUntil(never(), got), Wait::Stopped);
}

TEST(BoundedQueue, StopReleasesASenderBlockedOnAFullQueue) {
  // The reader has gone away after the stop; the walk must not hang.
  StopRequest stop;
  Queue q(1);
  q.watch(stop);
  ASSERT_TRUE(q.send(0));
  auto blocked = std::async(std::launch::async, [&] { return q.send(1); });
  waitForBlockedSender(q);
  stop.raise();
  EXPECT_FALSE(blocked.get());
  // Later sends give up at once, full queue or not.
  EXPECT_FALSE(q.send(2));
  std::vector<int> got;
  EXPECT_EQ(q.receiveUntil(never(), got), Wait::Stopped);
  EXPECT_TRUE(got.empty());
}

TEST(BoundedQueue, StopWakesAWaitingReceiverAndLeavesItemsUnread) {
  StopRequest stop;
  Queue q(10);
  q.watch(stop);
  q.send(1);
  auto receiver = std::async(std::launch::async, [&] {
    std::vector<int> got;
    const Wait w = q.receiveUntil(never(), got);
    return std::make_pair(w, got.size());
  });
  stop.raise();
  const auto [w, taken] = receiver.get();
  EXPECT_EQ(w, Wait::Stopped);
  EXPECT_EQ(taken, 0u);
}

TEST(BoundedQueue, WatchingARaisedStopGivesUpAtOnce) {
  StopRequest stop;
  stop.raise();
  Queue q(10);
  q.watch(stop);
  EXPECT_FALSE(q.send(1));
  std::vector<int> got;
  EXPECT_EQ(q.receiveUntil(never(), got), Wait::Stopped);
}

TEST(BoundedQueue, CloseReleasesABlockedSender) {
  Queue q(1);
  ASSERT_TRUE(q.send(0));
  auto blocked = std::async(std::launch::async, [&] { return q.send(1); });
  waitForBlockedSender(q);
  q.close();
  EXPECT_FALSE(blocked.get());
  std::vector<int> got;
  EXPECT_EQ(q.receiveUntil(never(), got), Wait::Closed);
  EXPECT_EQ(got, (std::vector<int>{0}));
}

// Time only moves when the test says so.
struct ManualClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<ManualClock>;
  static constexpr bool is_steady = true;
  static inline std::atomic<rep> Now{0};
  static time_point now() { return time_point(duration(Now.load())); }
};

TEST(BoundedQueue, WakeReceiverLetsAManualClockReachTheDeadline) {
  ManualClock::Now = 0;
  Queue q(10);
  q.send(1);
  auto receiver = std::async(std::launch::async, [&] {
    std::vector<int> got;
    const Wait w = q.receiveUntil(ManualClock::time_point(1h), got);
    return std::make_pair(w, got);
  });
  ManualClock::Now = std::chrono::nanoseconds(1h).count();
  q.wakeReceiver();
  const auto [w, got] = receiver.get();
  EXPECT_EQ(w, Wait::Timeout);
  EXPECT_EQ(got, (std::vector<int>{1}));
}

TEST(StopRequest, RaisesOnceAndWakesEachSubscriberOnce) {
  StopRequest stop;
  std::atomic<int> first{0};
  std::atomic<int> dropped{0};
  stop.subscribe([&] { ++first; });
  const int gone = stop.subscribe([&] { ++dropped; });
  stop.unsubscribe(gone);
  EXPECT_FALSE(stop.raised());
  std::vector<std::thread> raisers;
  for (int i = 0; i < 4; ++i) raisers.emplace_back([&] { stop.raise(); });
  for (auto& t : raisers) t.join();
  EXPECT_TRUE(stop.raised());
  EXPECT_EQ(first.load(), 1);
  EXPECT_EQ(dropped.load(), 0);
  // A late subscriber runs at once.
  int late = 0;
  stop.subscribe([&] { ++late; });
  EXPECT_EQ(late, 1);
  stop.raise();
  EXPECT_EQ(first.load(), 1);
}

TEST(Handoff, PassesTheValueWhoeverArrivesFirst) {
  Handoff<bool> done;
  std::thread sender([&] { done.send(true); });
  EXPECT_TRUE(done.receive());
  sender.join();

  Handoff<int> h;
  auto receiver = std::async(std::launch::async, [&] { return h.receive(); });
  h.send(42);
  EXPECT_EQ(receiver.get(), 42);
}

}  // namespace
}  // namespace heftscan
