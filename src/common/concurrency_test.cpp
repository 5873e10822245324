#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <limits>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include "common/bounded_queue.h"
#include "common/handoff.h"
#include "common/stop_request.h"
#include "support/queue_send.h"

namespace heftscan {
namespace {

using namespace std::chrono_literals;
using testing::send;
using Queue = BoundedQueue<int>;
using Wait = Queue::Wait;

std::chrono::steady_clock::time_point never() { return std::chrono::steady_clock::now() + 1h; }
std::chrono::steady_clock::time_point past() { return std::chrono::steady_clock::now() - 1s; }

TEST(BoundedQueue, KeepsTheNewestInOrderWithoutEverWaiting) {
  Queue q(3);
  std::vector<int> got;
  // Nothing queued and the deadline gone.
  EXPECT_EQ(q.receiveUntil(past(), got), Wait::Timeout);
  EXPECT_TRUE(got.empty());
  // Below capacity everything stays, oldest first.
  ASSERT_TRUE(send(q, 1));
  ASSERT_TRUE(send(q, 2));
  EXPECT_EQ(q.receiveUntil(past(), got), Wait::Timeout);
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
  // No receiver at all: a send that waited for room would hang here. Each
  // send into the full queue displaces the oldest item; the rest is
  // appended to what `out` already holds.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(send(q, i));
  EXPECT_EQ(q.receiveUntil(past(), got), Wait::Timeout);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 97, 98, 99}));
  // A capacity of 0 holds one item.
  Queue one(0);
  ASSERT_TRUE(send(one, 1));
  ASSERT_TRUE(send(one, 2));
  got.clear();
  EXPECT_EQ(one.receiveUntil(past(), got), Wait::Timeout);
  EXPECT_EQ(got, (std::vector<int>{2}));
}

TEST(BoundedQueue, RingWrapsWithoutLosingOrder) {
  // Two and a half times round the ring, no receiver in between.
  Queue q(100);
  std::vector<int> got;
  for (int i = 0; i < 250; ++i) ASSERT_TRUE(send(q, i));
  EXPECT_EQ(q.receiveUntil(past(), got), Wait::Timeout);
  std::vector<int> want(100);
  std::iota(want.begin(), want.end(), 150);
  EXPECT_EQ(got, want);
}

TEST(BoundedQueue, SendInPlaceFillsASlotThatStillHoldsAnOlderItem) {
  // The walk relies on this to send a path per directory without
  // allocating: a displaced item's string is handed back to be overwritten.
  BoundedQueue<std::string> q(2);
  std::vector<std::string> seen;
  for (const char* text : {"first", "second", "third", "fourth"}) {
    ASSERT_TRUE(q.sendInPlace([&](std::string& slot) {
      seen.push_back(slot);
      slot.assign(text);
    }));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"", "", "first", "second"}));
  std::vector<std::string> got;
  EXPECT_EQ(q.receiveUntil(past(), got), BoundedQueue<std::string>::Wait::Timeout);
  EXPECT_EQ(got, (std::vector<std::string>{"third", "fourth"}));
}

TEST(BoundedQueue, BusyReceiverGetsAnIncreasingRunEndingWithTheLastSend) {
  Queue q(10);
  constexpr int kCount = 20000;
  std::thread sender([&] {
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(send(q, i));
    q.close();
  });
  std::vector<int> got;
  std::vector<int> batch;
  for (;;) {
    const Wait w = q.receiveUntil(past(), batch);
    EXPECT_LE(batch.size(), 10u);
    got.insert(got.end(), batch.begin(), batch.end());
    batch.clear();
    if (w == Wait::Closed) break;
    ASSERT_EQ(w, Wait::Timeout);
  }
  sender.join();
  // Some items may be displaced, but none comes twice or out of order, and
  // the close hands over what was sent last.
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(std::adjacent_find(got.begin(), got.end(), std::greater_equal<>()), got.end());
  EXPECT_EQ(got.back(), kCount - 1);
  EXPECT_EQ(q.receiveUntil(never(), batch), Wait::Closed);
  EXPECT_TRUE(batch.empty());
  EXPECT_FALSE(send(q, 1));
}

// Time that stands still, counting how often it is read.
struct CountingClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<CountingClock, duration>;
  [[maybe_unused]] static constexpr bool is_steady = true;
  static inline std::atomic<int> Reads{0};
  static time_point now() {
    Reads.fetch_add(1);
    Reads.notify_all();
    return time_point(duration(0));
  }
};

TEST(BoundedQueue, SendsNeverWakeTheReceiverButTheCloseDoes) {
  // A waiting receiver reads its clock whenever it wakes, so a clock that
  // counts its readings counts the wakes. Each round wakes the receiver once
  // on purpose and then takes the queue's lock, which it gets only once the
  // receiver waits again: a round with a send before its wake reads the
  // clock as often as one without, unless the send woke the receiver too.
  std::atomic<int>& reads = CountingClock::Reads;
  reads = 0;
  Queue q(3);
  auto receiver = std::async(std::launch::async, [&] {
    std::vector<int> rest;
    const Wait w = q.receiveUntil(CountingClock::time_point(1h), rest);
    return std::make_pair(w, rest);
  });
  for (int r = reads.load(); r == 0; r = reads.load()) reads.wait(r);
  // Each round: a wake of the test's own, seen through, and then the lock,
  // which the receiver gives up only by waiting again; then the send, into
  // a queue whose receiver waits. Readings are counted from the end of one
  // round to the end of the next, so that none is missed.
  std::vector<int> taken;
  int last = reads.load();
  const auto round = [&](std::optional<int> sent) {
    const int before = reads.load();
    q.wakeReceiver();
    for (int r = reads.load(); r == before; r = reads.load()) reads.wait(r);
    EXPECT_EQ(q.receiveUntil(past(), taken), Wait::Timeout);
    const int counted = reads.load() - last;
    last = reads.load();
    if (sent) {
      EXPECT_TRUE(send(q, *sent));
    }
    return counted;
  };
  (void)round(std::nullopt);  // the receiver's start
  // The fewest readings of a wake: a spurious wake (qemu-user has them)
  // adds readings to a round now and then.
  int perWake = std::numeric_limits<int>::max();
  for (int k = 0; k < 5; ++k) perWake = std::min(perWake, round(std::nullopt));
  EXPECT_GT(perWake, 0);
  (void)round(0);
  // A send that woke the receiver would add readings to every round.
  int over = 0;
  for (int i = 1; i <= 100; ++i) over += round(i < 100 ? std::optional<int>(i) : std::nullopt) > perWake;
  EXPECT_LT(over, 10) << "rounds with more readings than a wake of their own";
  std::vector<int> sent(100);
  std::iota(sent.begin(), sent.end(), 0);
  EXPECT_EQ(taken, sent);
  // What is sent stays for the receiver, which the close wakes.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(send(q, i));
  q.close();
  EXPECT_FALSE(send(q, 10));
  const auto [w, rest] = receiver.get();
  EXPECT_EQ(w, Wait::Closed);
  EXPECT_EQ(rest, (std::vector<int>{7, 8, 9}));
  // The end stays.
  std::vector<int> got;
  EXPECT_EQ(q.receiveUntil(never(), got), Wait::Closed);
  EXPECT_TRUE(got.empty());
}

TEST(BoundedQueue, StopWhileFullWakesTheReceiverAndEndsTheSender) {
  // The walk keeps sending into a full queue when the stop comes; the line
  // wakes and leaves the queue unread, and the walk must not hang on it.
  StopRequest stop;
  Queue q(10);
  q.watch(stop);
  std::atomic<int> sent{0};
  auto sender = std::async(std::launch::async, [&] {
    for (int i = 0;; ++i) {
      if (!send(q, i)) return i;
      ++sent;
    }
  });
  auto receiver = std::async(std::launch::async, [&] {
    std::vector<int> got;
    const Wait w = q.receiveUntil(never(), got);
    return std::make_pair(w, got.size());
  });
  while (sent.load() < 50) std::this_thread::yield();
  stop.raise();
  const int accepted = sender.get();
  EXPECT_GE(accepted, 50);
  const auto [w, taken] = receiver.get();
  EXPECT_EQ(w, Wait::Stopped);
  EXPECT_EQ(taken, 0u);
  // Later sends give up at once; the queue stays stopped.
  EXPECT_FALSE(send(q, -1));
  std::vector<int> got;
  EXPECT_EQ(q.receiveUntil(past(), got), Wait::Stopped);
  EXPECT_TRUE(got.empty());
}

TEST(BoundedQueue, WatchingARaisedStopGivesUpAtOnce) {
  StopRequest stop;
  stop.raise();
  Queue q(10);
  q.watch(stop);
  EXPECT_FALSE(send(q, 1));
  std::vector<int> got;
  EXPECT_EQ(q.receiveUntil(never(), got), Wait::Stopped);
}

TEST(BoundedQueue, AStopAfterTheQueueIsGoneTouchesNothing) {
  // The interrupt may still come once the run, and its queue, are over; a
  // wake into the freed queue shows under the thread sanitizer.
  StopRequest stop;
  Queue kept(10);
  kept.watch(stop);
  auto gone = std::make_unique<Queue>(10);
  gone->watch(stop);
  ASSERT_TRUE(send(*gone, 1));
  gone.reset();
  stop.raise();
  EXPECT_FALSE(send(kept, 1));
}

// Time only moves when the test says so.
struct ManualClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<ManualClock>;
  [[maybe_unused]] static constexpr bool is_steady = true;
  static inline std::atomic<rep> Now{0};
  static time_point now() { return time_point(duration(Now.load())); }
};

TEST(BoundedQueue, WakeReceiverLetsAManualClockReachTheDeadline) {
  ManualClock::Now = 0;
  Queue q(10);
  send(q, 1);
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

TEST(StopRequest, RaisesOnceAndRunsEachCallbackOnce) {
  StopRequest stop;
  std::atomic<int> first{0};
  std::atomic<int> dropped{0};
  auto count = [](std::atomic<int>& n) { return [&n]() noexcept { ++n; }; };
  StopRequest::Callback kept(stop, count(first));
  std::optional<StopRequest::Callback<decltype(count(dropped))>> gone;
  gone.emplace(stop, count(dropped));
  gone.reset();
  EXPECT_FALSE(stop.raised());
  std::vector<std::thread> raisers;
  for (int i = 0; i < 4; ++i) raisers.emplace_back([&] { stop.raise(); });
  for (auto& t : raisers) t.join();
  EXPECT_TRUE(stop.raised());
  EXPECT_EQ(first.load(), 1);
  EXPECT_EQ(dropped.load(), 0);
  // A late callback runs at once; raising again changes nothing.
  std::atomic<int> late{0};
  StopRequest::Callback lateOne(stop, count(late));
  EXPECT_EQ(late.load(), 1);
  stop.raise();
  EXPECT_TRUE(stop.raised());
  EXPECT_EQ(first.load(), 1);
  EXPECT_EQ(late.load(), 1);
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
