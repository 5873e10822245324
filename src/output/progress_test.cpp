#include "output/progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "output/colors.h"
#include "output/size_text.h"
#include "scan/bfs_scan.h"
#include "support/fake_clock.h"
#include "support/fake_filesystem.h"
#include "support/queue_send.h"

namespace heftscan {
namespace {

using namespace std::chrono_literals;
using testing::FakeEntry;
using testing::FakeFileSystem;
using testing::send;

// Time moves only when a test says so; Reads tells a test the reporter has
// looked at the clock (and so has started its ticker).
struct ManualClock : testing::FakeClockTypes<ManualClock> {
  [[maybe_unused]] static constexpr bool is_steady = true;
  static inline std::atomic<rep> Now{0};
  static inline std::atomic<int> Reads{0};
  static time_point now() {
    ++Reads;
    return time_point(duration(Now.load()));
  }
  static void reset() {
    Now = 0;
    Reads = 0;
  }
};

// Keeps what was written between flushes as separate pieces, so a test can
// wait for the n-th drawn line instead of sleeping.
class FlushLog final : public OutputSink {
 public:
  // What columns() answers: a test may change it between ticks.
  std::atomic<std::size_t> Width{0};
  std::size_t columns() const override { return Width.load(); }
  void write(std::string_view text) override {
    std::lock_guard lock(mu_);
    pending_.append(text);
  }
  void flush() override {
    {
      std::lock_guard lock(mu_);
      if (OnFlush) OnFlush();
      pieces_.push_back(std::move(pending_));
      pending_.clear();
    }
    cv_.notify_all();
  }
  // Called at each flush, before the piece is kept; set before the reporter starts.
  std::function<void()> OnFlush;
  // False when fewer than `n` flushes came within a generous bound, so a
  // broken reporter fails the test instead of hanging it.
  bool waitFor(std::size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [&] { return pieces_.size() >= n; });
  }
  std::vector<std::string> pieces() {
    std::lock_guard lock(mu_);
    return pieces_;
  }
  std::string unflushed() {
    std::lock_guard lock(mu_);
    return pending_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> pieces_;
  std::string pending_;
};

const std::string kClear(kClearLine);

std::string drawn(const progressUpdate& u) { return kClear + progressLine(u); }

// The reporter on a manual clock, in its own thread as in a real run.
struct Reporter {
  StopRequest stop;
  BoundedQueue<progressUpdate> queue{kProgressQueueCapacity};
  Handoff<bool> done;
  FlushLog out;
  std::thread thread;

  void start() {
    ManualClock::reset();
    queue.watch(stop);
    thread = std::thread([this] { progressReporterWithClock<ManualClock>(stop, queue, done, out); });
    while (ManualClock::Reads.load() == 0) std::this_thread::yield();
  }
  void setTime(std::chrono::nanoseconds t) {
    ManualClock::Now = t.count();
    queue.wakeReceiver();
  }
  bool takeDone() {
    doneTaken = true;
    return done.receive();
  }
  void finish() {
    EXPECT_TRUE(takeDone());
    thread.join();
    EXPECT_EQ(out.unflushed(), "");
  }
  // A failed assertion must not leave the thread running.
  ~Reporter() {
    if (!thread.joinable()) return;
    stop.raise();
    if (!doneTaken) done.receive();
    thread.join();
  }
  bool doneTaken = false;
};

TEST(ShortenPath, KeepsShortPathsAndCutsLongOnesByBytes) {
  const std::string a40(40, 'a');
  const std::string e = "\xC3\xA9";  // é
  struct Case {
    std::string path;
    std::size_t maxLen;
    std::string want;
  };
  const Case cases[] = {
      {"", 40, ""},
      {"/usr/lib", 40, "/usr/lib"},
      {a40, 40, a40},
      {a40 + "b", 40, std::string(37, 'a') + "..."},
      // The cut lands inside a two-byte character: bytes, not characters.
      {std::string(36, 'a') + e + "bbb", 40, std::string(36, 'a') + "\xC3" + "..."},
      {"abc", 3, "abc"},
      {"abcd", 3, "..."},
      {"abcd", 1, "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " / " + std::to_string(c.maxLen));
    EXPECT_EQ(shortenPath(c.path, c.maxLen), c.want);
  }
}

TEST(ProgressLine, PadsToFortyCharactersAfterCuttingToFortyBytes) {
  const std::string e = "\xC3\xA9";  // é: two bytes, one character
  std::string e20, e30;
  for (int i = 0; i < 20; ++i) e20 += e;
  for (int i = 0; i < 30; ++i) e30 += e;
  std::string e18 = e20.substr(0, 36);
  struct Case {
    progressUpdate u;
    std::string shown;  // the directory field, padding included
    std::string dirs;
    std::string size;
  };
  const Case cases[] = {
      {{}, std::string(40, ' '), "0", "0 KB"},
      {{"/usr", 7, 1048576}, "/usr" + std::string(36, ' '), "7", "1.00 MB"},
      {{e20, 1, 1023}, e20 + std::string(20, ' '), "1", "0 KB"},
      {{std::string(36, 'a') + e + "bbb", 2, 2048}, std::string(36, 'a') + "\xC3" + "...", "2", "2 KB"},
      {{e30, 123456789012, 5368709120}, e18 + "\xC3" + "..." + std::string(18, ' '), "123456789012",
       "5.00 GB"},
      // Controls show as '?', the C1 CSI U+009B and a lone 0x9B byte too.
      {{"/d/\x1b[2J\r\n\t\x7f\xC2\x9B\x9B\xFF", 3, 0}, "/d/?[2J??????\xFF" + std::string(26, ' '), "3",
       "0 KB"},
      // Cutting U+26E8 (E2 9B A8) after two bytes leaves a lone 0x9B.
      {{std::string(35, 'a') + "\xE2\x9B\xA8" + "bbb", 4, 0}, std::string(35, 'a') + "\xE2?...",
       "4", "0 KB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.u.CurrentDir);
    const std::string want = std::string(kCyan) + "Scanning:" + std::string(kReset) + " " + std::string(kBold) +
                             c.shown + std::string(kReset) + " | " + std::string(kYellow) + "Dirs:" +
                             std::string(kReset) + " " + c.dirs + " | " + std::string(kGreen) + "Size:" +
                             std::string(kReset) + " " + c.size;
    EXPECT_EQ(progressLine(c.u), want);
  }
}

// A status line of a big scan: 81 characters, one more than an 80-column
// terminal holds.
const progressUpdate kBigScan{"/srv/archive/2024/projects/heftscan/build/output", 123456,
                              1095216660};
const std::string kC(kCyan), kR(kReset), kB(kBold), kY(kYellow), kG(kGreen);
const std::string kBigDir = "/srv/archive/2024/projects/heftscan/b...";
const std::string kBigHead = kC + "Scanning:" + kR + " " + kB;
const std::string kBigTail = kR + " | " + kY + "Dirs:" + kR + " 123456 | " + kG + "Size:" + kR;
const std::string kBigLine = kBigHead + kBigDir + kBigTail + " 1.02 GB";
const std::string kBigCounters = kY + "Dirs:" + kR + " 123456 | " + kG + "Size:" + kR + " 1.02 GB";
const std::string kBigCut19 = kY + "Dirs:" + kR + " 123456 | " + kG + "Size" + kR;

TEST(FitToColumns, CutsTheShownTextKeepingEscapesWholeAndTheReset) {
  ASSERT_EQ(progressLine(kBigScan), kBigLine);
  struct Case {
    std::size_t columns;
    std::string want;
  };
  const Case cases[] = {
      {0, kBigLine},  // not a terminal: the bytes as they are
      {200, kBigLine},
      {82, kBigLine},  // 81 shown, one column to spare
      {81, kBigHead + kBigDir + kBigTail + " 1.02 G"},
      {80, kBigHead + kBigDir + kBigTail + " 1.02 "},
      // Cut right after a coloured word: the reset that followed is
      // dropped with the rest and written anew.
      {74, kBigHead + kBigDir + kBigTail},
      {73, kBigHead + kBigDir + kR + " | " + kY + "Dirs:" + kR + " 123456 | " + kG + "Size" + kR},
      // Cut just before a colour: nothing is on, so no reset.
      {69, kBigHead + kBigDir + kR + " | " + kY + "Dirs:" + kR + " 123456 | "},
      {51, kBigHead + kBigDir + kR},
      {50, kBigHead + kBigDir.substr(0, 39) + kR},
      {40, kBigHead + "/srv/archive/2024/projects/he" + kR},
      {20, kBigHead + "/srv/arch" + kR},
      {12, kBigHead + "/" + kR},
      {11, kC + "Scanning:" + kR + " "},
      {10, kC + "Scanning:" + kR},
      {9, kC + "Scanning" + kR},
      {3, kC + "Sc" + kR},
      {2, kC + "S" + kR},
      {1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    EXPECT_EQ(fitToColumns(kBigLine, c.columns), c.want);
  }
}

TEST(FitToColumns, NeverSplitsACharacter) {
  const std::string e = "\xC3\xA9";              // é, two bytes
  const std::string euro = "\xE2\x82\xAC";       // €, three
  const std::string hwair = "\xF0\x90\x8D\x88";  // U+10348, four
  const std::string mixed = kB + "a" + e + euro + hwair + "b" + kR;
  // The directory as the line shows it, a character cut by shortenPath included.
  const std::string accents = progressLine({"/srv/donn" + e + "es/" + std::string(30, 'x'), 1, 0});
  const std::string head = kC + "Scanning:" + kR + " " + kB;
  struct Case {
    std::string line;
    std::size_t columns;
    std::string want;
  };
  const Case cases[] = {
      {mixed, 2, kB + "a" + kR},
      {mixed, 3, kB + "a" + e + kR},
      {mixed, 4, kB + "a" + e + euro + kR},
      {mixed, 5, kB + "a" + e + euro + hwair + kR},
      {mixed, 6, mixed},  // five shown: fits
      {accents, 20, head + "/srv/donn" + kR},
      {accents, 21, head + "/srv/donn" + e + kR},
      {accents, 22, head + "/srv/donn" + e + "e" + kR},
      // Bytes that are no character count one column each and stay as they are.
      {"a\xFF\xC3...b", 3, "a\xFF"},
      {"a\xFF\xC3...b", 4, "a\xFF\xC3"},
      {"a\xFF\xC3...b", 7, "a\xFF\xC3..."},
      // Shorter in bytes than the width: kept without a look.
      {"abcd", 5, "abcd"},
      {"abcd", 4, "abc"},
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " / " + std::to_string(c.columns));
    EXPECT_EQ(fitToColumns(c.line, c.columns), c.want);
  }
}

TEST(FitToColumns, CountsColumnsOfWideAndCombiningCharacters) {
  const std::string kan = "\xE6\xBC\xA2";       // 漢, two columns
  const std::string acute = "\xCC\x81";        // combining, none
  const std::string grin = "\xF0\x9F\x98\x80";  // emoji, two
  const std::string wide = kB + kan + kan + kan + kR;
  const std::string marks = kB + "e" + acute + "e" + acute + "e" + acute + kR;
  struct Case {
    std::string line;
    std::size_t columns;
    std::string want;
  };
  const Case cases[] = {
      {wide, 7, wide},  // six columns and one to spare
      {wide, 6, kB + kan + kan + kR},
      {wide, 5, kB + kan + kan + kR},  // half a character does not fit
      {wide, 4, kB + kan + kR},
      {wide, 2, ""},  // nothing shown: the colour goes too
      {marks, 4, marks},  // nine bytes, three columns
      {marks, 3, kB + "e" + acute + "e" + acute + kR},
      {marks, 2, kB + "e" + acute + kR},
      {"a" + grin + "b", 4, "a" + grin},
      {"a" + grin + "b", 3, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " / " + std::to_string(c.columns));
    EXPECT_EQ(fitToColumns(c.line, c.columns), c.want);
  }
}

TEST(ShortenPathToColumns, CutsWholeCharactersByColumns) {
  const std::string kan = "\xE6\xBC\xA2";
  const std::string acute = "\xCC\x81";
  std::string kan10;
  for (int i = 0; i < 10; ++i) kan10 += kan;
  struct Case {
    std::string path;
    std::size_t maxColumns;
    std::string want;
  };
  const Case cases[] = {
      {"/usr/lib", 8, "/usr/lib"},
      {"/usr/lib", 7, "/usr..."},
      {"/" + kan10, 21, "/" + kan10},  // 31 bytes, 21 columns
      {"/" + kan10, 20, "/" + kan10.substr(0, 24) + "..."},
      {"/" + kan10, 19, "/" + kan10.substr(0, 21) + "..."},  // 16 columns: a wide one would make 17
      {"/e" + acute + "e" + acute + "xyz", 6, "/e" + acute + "e" + acute + "xyz"},
      {"/e" + acute + "e" + acute + "xyz", 5, "/e" + acute + "..."},
      {"abcd", 3, "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " / " + std::to_string(c.maxColumns));
    EXPECT_EQ(shortenPathToColumns(c.path, c.maxColumns), c.want);
  }
}

TEST(ProgressLine, NarrowTerminalShortensTheDirectoryThenDropsIt) {
  const std::string kan = "\xE6\xBC\xA2";  // 漢
  const std::string acute = "\xCC\x81";
  std::string kan20;
  for (int i = 0; i < 20; ++i) kan20 += kan;
  std::string accented = "/";
  for (int i = 0; i < 30; ++i) accented += "e" + acute;
  const progressUpdate cjk{"/data/" + kan20, 34154, 5368709120};  // counters: 27 columns
  const progressUpdate marks{accented, 34154, 5368709120};
  const progressUpdate shortDir{"/usr", 34154, 5368709120};
  const std::string counters = kY + "Dirs:" + kR + " 34154 | " + kG + "Size:" + kR + " 5.00 GB";
  auto line = [&](const std::string& dir) { return kBigHead + dir + kR + " | " + counters; };
  auto spaces = [](std::size_t n) { return std::string(n, ' '); };
  struct Case {
    progressUpdate u;
    std::size_t columns;
    std::string want;
  };
  const Case cases[] = {
      // 81 columns wide in full.
      {kBigScan, 82, kBigLine},
      {kBigScan, 81, kBigHead + "/srv/archive/2024/projects/heftscan/..." + kBigTail + " 1.02 GB"},
      {kBigScan, 60, kBigHead + "/srv/archive/20..." + kBigTail + " 1.02 GB"},
      {kBigScan, 52, kBigHead + "/srv/ar..." + kBigTail + " 1.02 GB"},  // the least shown
      {kBigScan, 51, kBigCounters},
      {kBigScan, 29, kBigCounters},  // 28 columns and one to spare
      {kBigScan, 28, kBigCounters.substr(0, kBigCounters.size() - 1)},
      {kBigScan, 20, kBigCut19},
      {shortDir, 60, line("/usr" + spaces(15))},  // padded to the field's width
      {shortDir, 40, counters},
      // Cut at 40 bytes and padded by characters: 50 columns, 90 in all.
      {cjk, 91, progressLine(cjk)},
      {cjk, 90, line("/data/" + kan20.substr(0, 45) + "..." + spaces(10))},  // the field: 49
      {cjk, 80, line("/data/" + kan20.substr(0, 45) + "...")},
      {cjk, 60, line("/data/" + kan20.substr(0, 15) + "...")},
      {cjk, 59, line("/data/" + kan20.substr(0, 12) + "..." + " ")},  // no room for half a character
      {cjk, 50, counters},
      // Combining marks take no column: the full field is 28 columns wide.
      {marks, 69, progressLine(marks)},
      {marks, 68, line(accented.substr(0, 1 + 23 * 3) + "...")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.u.CurrentDir + " / " + std::to_string(c.columns));
    EXPECT_EQ(progressLine(c.u, c.columns), c.want);
  }
  // The full line, which wider terminals get unchanged, is the one without a width.
  for (const progressUpdate& u : {kBigScan, cjk, marks})
    for (const std::size_t columns : {std::size_t{0}, std::size_t{200}}) EXPECT_EQ(progressLine(u, columns), progressLine(u));
}

TEST(ProgressTicker, KeepsTheBeatAndSkipsMissedTicks) {
  using TP = ManualClock::time_point;
  Ticker<ManualClock> ticker(TP(0ms), 300ms);
  EXPECT_EQ(ticker.due(), TP(300ms));
  struct Step {
    std::chrono::milliseconds handledAt;
    std::chrono::milliseconds nextDue;
  };
  const Step steps[] = {
      {340ms, 600ms},    // drawing late does not shift the beat
      {899ms, 900ms},    // nearly a period late: the next tick still comes
      {1250ms, 1500ms},  // 1200 already passed: skipped, not drawn twice
      {2150ms, 2400ms},  // two beats passed
      {2400ms, 2700ms},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.handledAt.count());
    ticker.advance(TP(s.handledAt));
    EXPECT_EQ(ticker.due(), TP(s.nextDue));
  }
}

TEST(ProgressReporter, EndingBeforeTheFirstTickWritesOnlyTheClear) {
  Reporter r;
  r.start();
  send(r.queue, {"/a", 1, 10});
  send(r.queue, {"/b", 2, 20});
  r.setTime(299ms);
  r.queue.close();
  r.finish();
  EXPECT_EQ(r.out.pieces(), std::vector<std::string>{kClear});
}

TEST(ProgressReporter, DrawsTheNewestUpdateAtEachTick) {
  Reporter r;
  r.start();
  const progressUpdate b{"/r/b", 2, 2048}, d{"/r/b/d", 4, 3 << 20};
  // No update yet: an empty, padded line.
  r.setTime(300ms);
  ASSERT_TRUE(r.out.waitFor(1));
  send(r.queue, {"/r/a", 1, 1024});
  send(r.queue, b);
  r.setTime(600ms);
  ASSERT_TRUE(r.out.waitFor(2));
  send(r.queue, {"/r/c", 3, 1 << 20});
  r.setTime(750ms);  // between ticks: nothing drawn
  // More than the queue holds: the oldest give way, the newest is drawn.
  for (int i = 0; i < 25; ++i) send(r.queue, {"/r/c/" + std::to_string(i), 4, 0});
  send(r.queue, d);
  r.setTime(900ms);
  ASSERT_TRUE(r.out.waitFor(3));
  r.setTime(1200ms);  // nothing new: the same line again
  ASSERT_TRUE(r.out.waitFor(4));
  r.queue.close();
  r.finish();
  EXPECT_EQ(r.out.pieces(), (std::vector<std::string>{drawn({}), drawn(b), drawn(d), drawn(d), kClear}));
}

TEST(ProgressReporter, CutsEachLineToTheWidthAskedAtThatTick) {
  Reporter r;
  r.start();
  send(r.queue, kBigScan);
  const std::size_t widths[] = {80, 20, 0, 200};
  std::size_t ticks = 0;
  for (const std::size_t w : widths) {
    r.out.Width = w;
    r.setTime(300ms * ++ticks);
    ASSERT_TRUE(r.out.waitFor(ticks));
  }
  r.queue.close();
  r.finish();
  const std::vector<std::string> want = {
      kClear + kBigHead + "/srv/archive/2024/projects/heftscan..." + kBigTail + " 1.02 GB",
      kClear + kBigCut19, kClear + kBigLine, kClear + kBigLine,
      kClear};
  EXPECT_EQ(r.out.pieces(), want);
}

TEST(ProgressReporter, AStallGivesOneLineAndTheBeatGoesOn) {
  Reporter r;
  r.start();
  const progressUpdate u{"/x", 1, 0};
  send(r.queue, u);
  r.setTime(1000ms);  // three beats passed at once
  ASSERT_TRUE(r.out.waitFor(1));
  r.setTime(1199ms);
  r.setTime(1200ms);
  ASSERT_TRUE(r.out.waitFor(2));
  r.queue.close();
  r.finish();
  EXPECT_EQ(r.out.pieces(), (std::vector<std::string>{drawn(u), drawn(u), kClear}));
}

TEST(ProgressReporter, StopWithAFullQueueClearsAtOnceAndLaterSendsGiveUp) {
  Reporter r;
  r.start();
  for (int i = 0; i < 25; ++i) EXPECT_TRUE(send(r.queue, {"/a", i, 0}));
  r.stop.raise();
  r.finish();
  EXPECT_EQ(r.out.pieces(), std::vector<std::string>{kClear});
  // The walk may still send after the reporter left; more than the queue
  // holds must not block it.
  for (int i = 0; i < 25; ++i) EXPECT_FALSE(send(r.queue, {"/late", i, 0}));
}

// The steady clock, keeping the reporter's first reading (its start) and
// its latest, so that a test compares the reporter's own readings with each
// other instead of timing it.
struct WitnessClock {
  using duration = std::chrono::steady_clock::duration;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<WitnessClock, duration>;
  [[maybe_unused]] static constexpr bool is_steady = true;
  static inline std::atomic<rep> First{0}, Latest{0};
  static inline std::atomic<bool> Read{false};
  static time_point now() {
    const duration t = std::chrono::steady_clock::now().time_since_epoch();
    if (!Read.exchange(true)) First = t.count();
    Latest = t.count();
    return time_point(t);
  }
};

TEST(ProgressReporter, OnARealClockTheFirstLineComesOnePeriodAfterTheStart) {
  // The clock moves by itself, so the queue's wait follows it without
  // being woken; the line is drawn only once the clock, as the reporter
  // read it, has gone a whole period past the start.
  StopRequest stop;
  BoundedQueue<progressUpdate> queue(kProgressQueueCapacity);
  queue.watch(stop);
  Handoff<bool> done;
  FlushLog out;
  std::vector<WitnessClock::rep> sinceStart;
  out.OnFlush = [&] { sinceStart.push_back(WitnessClock::Latest - WitnessClock::First); };
  const progressUpdate u{"/srv/data", 12, 5 << 20};
  send(queue, u);
  WitnessClock::Read = false;
  std::thread t([&] { progressReporterWithClock<WitnessClock>(stop, queue, done, out); });
  ASSERT_TRUE(out.waitFor(1));
  queue.close();
  EXPECT_TRUE(done.receive());
  t.join();
  const auto pieces = out.pieces();
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_EQ(pieces.front(), drawn(u));
  EXPECT_EQ(pieces.back(), kClear);
  EXPECT_GE(WitnessClock::duration(sinceStart.front()), kProgressPeriod);
}

// A walk over a fake tree in which some listings take a whole period: each
// of them moves the clock on and waits until the line is drawn, so every
// drawn line is known exactly.
struct SlowWalk {
  Reporter r;
  FakeFileSystem fs;
  std::vector<std::string> order;  // paths in the order they are listed
  std::vector<std::int64_t> sizes;

  SlowWalk() {
    const std::string e = "\xC3\xA9";
    std::vector<std::string> names = {"01-src", "02-" + std::string(45, 'x'), "03-docs"};
    std::string accents = "04-";
    for (int i = 0; i < 25; ++i) accents += e;
    names.push_back(accents);
    for (int i = 5; i <= 12; ++i) names.push_back((i < 10 ? "0" : "") + std::to_string(i) + "-dir");
    std::vector<FakeEntry> rootEntries = {{"top.txt", 4096}};
    order.push_back("/r");
    sizes.push_back(4096);
    for (std::size_t i = 0; i < names.size(); ++i) {
      rootEntries.push_back({names[i], 0, true});
      const std::int64_t size = static_cast<std::int64_t>(i + 1) * 700000;
      fs.addDir("/r/" + names[i], {{"f.bin", size}});
      order.push_back("/r/" + names[i]);
      sizes.push_back(size);
    }
    fs.addDir("/r", rootEntries);
  }

  // The update the walk had sent last when the k-th directory (0-based) was listed.
  progressUpdate before(std::size_t k) const {
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < k; ++i) bytes += sizes[i];
    return {order[k - 1], static_cast<std::int64_t>(k), bytes};
  }

  void slowAt(std::size_t k, std::chrono::nanoseconds t, std::size_t lines) {
    fs.onList(order[k], [this, t, lines] {
      r.setTime(t);
      EXPECT_TRUE(r.out.waitFor(lines));
    });
  }
};

TEST(ProgressReporter, WalkLongEnoughToDrawShowsEachTickExactly) {
  SlowWalk w;
  w.slowAt(3, 300ms, 1);  // shows a path cut at 40 bytes
  w.slowAt(5, 650ms, 2);  // shows accents cut inside a character
  w.slowAt(6, 700ms, 2);  // between ticks
  w.slowAt(11, 900ms, 3);
  w.r.start();
  const auto list = bfsScan(w.r.stop, "/r", {}, 1h, w.r.queue, w.fs);
  w.r.queue.close();
  w.r.finish();
  EXPECT_EQ(list.size(), w.order.size());
  EXPECT_EQ(w.r.out.pieces(),
            (std::vector<std::string>{drawn(w.before(3)), drawn(w.before(5)), drawn(w.before(11)), kClear}));
}

TEST(ProgressReporter, InterruptedWalkStillReachesTheEnd) {
  // The stop comes while a directory is listed and the reporter has left
  // before the walk sends that directory's update.
  SlowWalk w;
  w.slowAt(3, 300ms, 1);
  w.fs.onList(w.order[6], [&w] {
    w.r.stop.raise();
    EXPECT_TRUE(w.r.takeDone());
  });
  w.r.start();
  const auto list = bfsScan(w.r.stop, "/r", {}, 1h, w.r.queue, w.fs);
  w.r.queue.close();
  w.r.thread.join();
  EXPECT_EQ(list.size(), w.order.size());
  EXPECT_EQ(w.r.out.pieces(), (std::vector<std::string>{drawn(w.before(3)), kClear}));
}

}  // namespace
}  // namespace heftscan
