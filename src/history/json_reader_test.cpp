/*
 * Tests the history decoder and the token reader beneath it on input held in memory. Whole
 * documents mostly go through readBothWays(), which decodes the same bytes twice with different
 * read sizes, so a result that depends on where a read ends shows up as a mismatch. A table fixes
 * which documents are accepted and what they hold, a round trip checks written documents, and
 * random damage compares the two ways with each other where no expected answer is known. The
 * remaining tests step through JsonReader's tokens to check how much it reads and how it fails.
 */
#include "history/json_reader.h"

#include <gtest/gtest.h>
#include <random>
#include <utility>

#include "support/history_text.h"
#include "support/lookups.h"

namespace heftscan {
namespace {

using testing::entryCount;
using testing::historyDocument;
using testing::readFromMemory;
using Sizes = std::vector<std::pair<std::string, std::int64_t>>;

// What one decoding gave. Timestamp and Map keep their empty defaults when Ok is false, so they
// mean something only after Ok has been checked.
struct Outcome {
  bool Ok = false;
  std::optional<WallTime> Timestamp;
  PrevData Map;
};

// Reads `in` whole, and again a byte per read through a one-byte chunk, so
// that every token also gets split across refills.
std::pair<Outcome, Outcome> readBothWays(std::string_view in) {
  std::pair<Outcome, Outcome> r;
  for (int way = 0; way < 2; ++way) {
    // Each way gets its own source, since reading uses a source up. In the second way the reader's
    // buffer is 1 + 12 = 13 bytes, so a longer string has to be put together over several refills
    // as well as arriving a byte at a time.
    auto doc = way == 0 ? readHistoryDocument(readFromMemory(in))
                        : readHistoryDocument(readFromMemory(in, 1), 1);
    Outcome& o = way == 0 ? r.first : r.second;
    o.Ok = doc.has_value();
    if (doc) {
      o.Timestamp = doc->Timestamp;
      o.Map = std::move(doc->Sizes);
    }
  }
  return r;
}

// The count is compared as well as each path, because the lookups alone would not notice an extra
// entry. `want` must list each path once: a duplicate would raise its size above the number of
// entries that can be stored.
void expectSizes(const PrevData& got, const Sizes& want) {
  EXPECT_EQ(entryCount(got), want.size());
  for (const auto& [path, size] : want) {
    SCOPED_TRACE(path);
    EXPECT_EQ(got.find(path), std::optional<std::int64_t>(size));
  }
}

TEST(ReadHistoryDocument, AcceptsAndRejects) {
  // Balanced, so it is a valid value that must be skipped without error. At 100000 levels, a
  // reader that called itself for each level would risk running out of call stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // An accepted case that gives no sizes or timestamp expects an empty map and no time, so the
  // defaults are checked too. For a rejected case both are ignored. A case with several errors
  // would not show which one was caught, so a new rejected case should differ from a valid
  // document in one place.
  struct Case {
    std::string in;
    bool ok;
    Sizes sizes = {};
    std::optional<WallTime> ts = std::nullopt;
  } cases[] = {
      // What the writer writes.
      {"{\n  \"timestamp\": \"1970-01-01T00:00:01.5+00:00\",\n  \"entries\": [\n    {\n      "
       "\"path\": \"/a\",\n"
       "      \"size\": 10\n    },\n    {\n      \"path\": \"/a/b\",\n      \"size\": 0\n    }\n  "
       "]\n}\n",
       true,
       {{"/a", 10}, {"/a/b", 0}},
       WallTime{1, 500'000'000}},
      {R"({"timestamp":"0001-01-01T00:00:00Z","entries":[{"path":"/z","size":1}]})",
       true,
       {{"/z", 1}},
       kZeroTime},
      // Null and missing members, a top-level null.
      {"null", true},
      {" \t\r\n null", true},
      {"{}", true},
      {R"({"timestamp":null,"entries":null})", true},
      {R"({"entries":[{"size":3},{"path":"/b"}]})", true, {{"", 3}, {"/b", 0}}},
      {R"({"entries":[{"path":null,"size":null}]})", true, {{"", 0}}},
      {R"({"entries":[null]})", true, {{"", 0}}},
      // Keys: exact, then without regard to case (long s folds to s); others ignored.
      {R"({"TimeStamp":"1970-01-01T00:00:00Z","ENTRIES":[{"PATH":"/a","Size":1}]})",
       true,
       {{"/a", 1}},
       WallTime{0, 0}},
      {"{\"entries\":[{\"path\":\"/a\",\"\xc5\xbfize\":7}]}", true, {{"/a", 7}}},
      {R"({"entr\u0069es":[{"p\u0061th":"/a","size":7}]})", true, {{"/a", 7}}},
      {"{\"entr\xc4\xb1"
       "es\":[{\"path\":\"/a\",\"size\":1}]}",
       true},  // dotless i is another letter
      {R"({"entriesx":[1],"path":"/top","size":"x"})", true},
      {R"({"x":{"a":[1,-2.5e+3,{"b":null}],"c":"s\n"},"y":[],"z":true,"w":false,"v":{},)"
       R"("entries":[{"path":"/a","size":1,"extra":[[[{}]]]}]})",
       true,
       {{"/a", 1}}},
      {"{\"x\":" + deep + ",\"entries\":[{\"path\":\"/d\",\"size\":4}]}", true, {{"/d", 4}}},
      // Later values replace earlier ones.
      {R"({"entries":[{"path":"/a","size":1},{"path":"/a","size":2}]})", true, {{"/a", 2}}},
      {R"({"entries":[{"path":"/a","size":1,"size":5,"path":"/b"}]})", true, {{"/b", 5}}},
      {R"({"entries":[{"path":"/a","size":1}],"entries":[{"path":"/b","size":2}]})",
       true,
       {{"/b", 2}}},
      {R"({"entries":[{"path":"/a","size":1}],"entries":null})", true},
      {R"({"timestamp":"1970-01-01T00:00:00Z","timestamp":null})", true},
      // Sizes: any 64-bit integer.
      {R"({"entries":[{"path":"/n","size":-42},{"path":"/z","size":-0}]})",
       true,
       {{"/n", -42}, {"/z", 0}}},
      {R"({"entries":[{"path":"/max","size":9223372036854775807},{"path":"/min","size":-9223372036854775808}]})",
       true,
       {{"/max", INT64_MAX}, {"/min", INT64_MIN}}},
      // Strings.
      {R"({"entries":[{"path":"\"\\\/\b\f\n\r\t\u0026\u00e9\u20AC\ud83d\ude00\u0000","size":1}]})",
       true,
       {{std::string("\"\\/\b\f\n\r\t&\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\0", 19), 1}}},
      {"{\"entries\":[{\"path\":\"/a\xff\xc3\",\"size\":1}]}",
       true,
       {{"/a\xef\xbf\xbd\xef\xbf\xbd", 1}}},
      {"{\"entries\":[{\"path\":\"\xed\xa0\x80\",\"size\":1}]}",
       true,
       {{"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 1}}},
      {R"({"entries":[{"path":"\ud800x\udc00\ud800\u0041\ud800","size":1}]})",
       true,
       {{"\xef\xbf\xbdx\xef\xbf\xbd\xef\xbf\xbd"
         "A\xef\xbf\xbd",
         1}}},
      {"{\"entries\":[{\"path\":\"caf\xc3\xa9 \xe2\x80\xa8\",\"size\":1}]}",
       true,
       {{"caf\xc3\xa9 \xe2\x80\xa8", 1}}},
      // Whatever follows the first value is never looked at.
      {R"({"entries":[{"path":"/a","size":1}]} {{{ not json)", true, {{"/a", 1}}},
      {"null, garbage", true},
      {"nullx", true},

      // Empty, cut off, byte-order mark.
      {"", false},
      {" \n ", false},
      {"\xEF\xBB\xBFnull", false},
      {"\xEF\xBB\xBF{}", false},
      {"{", false},
      {"nul", false},
      {R"({"entries":[)", false},
      {R"({"entries":[{"path":"/a","size":1})", false},
      {R"({"entries":[{"path":"/a","size":1)", false},
      {R"({"entries":[{"path":"/a)", false},
      {R"({"timestamp":"1970-01-01T00:00:00Z")", false},
      {R"({"entries")", false},
      {"{\"x\":" + std::string(100000, '['), false},
      {std::string(100000, '['), false},
      // Top level not an object or null.
      {"[]", false},
      {"1", false},
      {R"("text")", false},
      {"true", false},
      {"false", false},
      // Timestamps.
      {R"({"timestamp":1})", false},
      {R"({"timestamp":""})", false},
      {R"({"timestamp":"yesterday"})", false},
      {R"({"timestamp":"1970-01-01T00:00:00"})", false},
      {R"({"timestamp":{}})", false},
      {R"({"timestamp":true})", false},
      // Sizes.
      {R"({"entries":[{"path":"/a","size":"1"}]})", false},
      {R"({"entries":[{"path":"/a","size":1.5}]})", false},
      {R"({"entries":[{"path":"/a","size":1.0}]})", false},
      {R"({"entries":[{"path":"/a","size":1e3}]})", false},
      {R"({"entries":[{"path":"/a","size":9223372036854775808}]})", false},
      {R"({"entries":[{"path":"/a","size":-9223372036854775809}]})", false},
      {R"({"entries":[{"path":"/a","size":true}]})", false},
      {R"({"entries":[{"path":"/a","size":[]}]})", false},
      {R"({"entries":[{"path":"/a","size":01}]})", false},
      {R"({"entries":[{"path":"/a","size":+1}]})", false},
      {R"({"entries":[{"path":"/a","size":-}]})", false},
      {R"({"entries":[{"path":"/a","size":.5}]})", false},
      {R"({"entries":[{"path":"/a","size":0x10}]})", false},
      // Other wrong types.
      {R"({"entries":[{"path":1,"size":1}]})", false},
      {R"({"entries":[{"path":["/a"],"size":1}]})", false},
      {R"({"entries":{}})", false},
      {R"({"entries":"x"})", false},
      {R"({"entries":[1]})", false},
      {R"({"entries":[[]]})", false},
      {R"({"entries":[true]})", false},
      // Bad JSON anywhere, also inside ignored values.
      {R"({"x":[1,]})", false},
      {R"({"x":{"a"}})", false},
      {R"({"x":[1 2]})", false},
      {R"({"x":tru})", false},
      {R"({"x":nulls})", false},
      {R"({"x":1.})", false},
      {R"({"x":-01})", false},
      {R"({"x":"\q"})", false},
      {R"({"x":"\u12G4"})", false},
      {R"({"x":"\u12"})", false},
      {"{\"x\":\"a\nb\"}", false},
      {"{\"x\":\"a\tb\"}", false},
      {std::string("{\"x\":\"a\0b\"}", 10), false},
      {std::string("{\0}", 3), false},
      {R"({"entries":[],})", false},
      {R"({,})", false},
      {R"({"a" 1})", false},
      {R"({"a":1,,"b":2})", false},
      {R"({"a":1 "b":2})", false},
      {R"({'a':1})", false},
      {R"({a:1})", false},
      {R"({"a":1])", false},
      {R"({"entries":[}})", false},
      // Nothing read before a rejection is kept.
      {R"({"entries":[{"path":"/a","size":1}],"timestamp":"bad"})", false},
      {R"({"timestamp":"1970-01-01T00:00:00Z","entries":[{"path":"/a","size":1},2]})", false},
  };
  for (const auto& c : cases) {
    // Shortened because some inputs are over 100000 bytes long and would swamp the failure
    // message.
    SCOPED_TRACE(c.in.substr(0, 120));
    auto [whole, bytewise] = readBothWays(c.in);
    for (const Outcome* o : {&whole, &bytewise}) {
      // Fatal, so the first wrong verdict ends the test before contents that may not exist are
      // compared. The trace names the input but not which of the two ways failed.
      ASSERT_EQ(o->Ok, c.ok);
      // A rejected document yields nullopt, so there is nothing further to compare.
      if (!c.ok) continue;
      expectSizes(o->Map, c.sizes);
      EXPECT_EQ(o->Timestamp, c.ts);
    }
  }
}

// Checks that the reader undoes the writer's escaping, then that a shortened document is never
// taken for a complete one. Paths are expected back byte for byte, except for bytes that are not
// valid UTF-8.
TEST(ReadHistoryDocument, ReadsBackWhatTheWriterWrote) {
  std::vector<FolderSize> list(5);
  list[0].Path = "/data/a&b<c>";
  list[1].Path = "/data/\"quoted\"\\\x01\x1f\b\f\n\r\t";
  list[2].Path = "/data/caf\xc3\xa9\xe2\x80\xa8\xe2\x80\xa9\xf0\x9f\x98\x80";
  list[3].Path = "/data/bad\xff\xfe";
  list[4].Path = "/data/empty";
  for (std::size_t i = 0; i < list.size(); ++i)
    list[i].Size = static_cast<std::int64_t>(i * 1000) - 1;
  // The sizes come to -1, 999, 1999, 2999 and 3999, so a negative number makes the round trip and
  // no two entries could be swapped unnoticed.
  const std::string doc = historyDocument("2024-02-29T12:34:56.123+01:00", list);
  auto [whole, bytewise] = readBothWays(doc);
  for (const Outcome* o : {&whole, &bytewise}) {
    ASSERT_TRUE(o->Ok);
    // The +01:00 offset is taken off, giving 11:34:56 UTC, and the fraction .123 becomes
    // 123'000'000 nanoseconds.
    EXPECT_EQ(o->Timestamp, (WallTime{1709206496, 123'000'000}));
    expectSizes(o->Map, {{list[0].Path, -1},
                         {list[1].Path, 999},
                         {list[2].Path, 1999},
                         {"/data/bad\xef\xbf\xbd\xef\xbf\xbd", 2999},
                         {list[4].Path, 3999}});
  }

  // Every cut of the document is rejected, however the cut falls.
  for (std::size_t len = 0; len < doc.size() - 1; ++len) {
    // The document ends in a closing brace and a newline. Losing just the newline would leave a
    // complete object, which is accepted, so the loop stops one length earlier and the longest cut
    // tried lacks the brace.
    SCOPED_TRACE(len);
    EXPECT_FALSE(
        readHistoryDocument(readFromMemory(std::string_view(doc).substr(0, len))).has_value());
  }
}

// Overwrites a few bytes at random and requires both ways of reading to agree. No expected result
// is worked out for a damaged document; the test is about chunking, not about which damage ought
// to be accepted.
TEST(ReadHistoryDocument, DamagedBytesGiveTheSameAnswerInAnyChunking) {
  std::vector<FolderSize> list(3);
  // The paths contain a three-byte character and escapes, so damage can also land inside a
  // sequence that the reader has to look ahead for.
  list[0].Path = "/a\xe2\x82\xac";
  list[1].Path = "/b\\\"";
  list[2].Path = "/c";
  const std::string doc = historyDocument("2024-02-29T12:34:56Z", list);
  // The fixed seed makes mt19937 give the same sequence on every run, so a failing round can be
  // repeated.
  std::mt19937 rng(12345);
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string damaged = doc;
    // Between one and three writes. They may hit the same position or store the byte already
    // there, so a round can leave the document unchanged.
    const int flips = 1 + static_cast<int>(rng() % 3);
    for (int f = 0; f < flips; ++f)
      damaged[rng() % damaged.size()] = static_cast<char>(rng() % 256);
    SCOPED_TRACE(damaged);
    auto [whole, bytewise] = readBothWays(damaged);
    ASSERT_EQ(whole.Ok, bytewise.Ok);
    if (!whole.Ok) continue;
    ++accepted;
    EXPECT_EQ(whole.Timestamp, bytewise.Timestamp);
    // Compares the number of entries, not their paths or sizes.
    EXPECT_EQ(entryCount(whole.Map), entryCount(bytewise.Map));
  }
  // Some damage (inside a path, say) still leaves a valid document.
  EXPECT_GT(accepted, 0);
}

// Checks the token sequence and the number of bytes drawn from the source together. The input goes
// on after the first value, so reading too far would be visible in the count.
TEST(JsonReader, StopsReadingAtTheEndOfTheFirstValue) {
  const std::string first = R"({"a":[1,"x",{"b":null}],"c":true})";
  const std::string in = first + "   trailing bytes that are never asked for";
  std::size_t handedOut = 0;
  // Counts through a reference because the reader holds its own copy of this callback; a counter
  // kept inside the callback could not be seen from here.
  ReadBytes counted = [inner = readFromMemory(in, 1), &handedOut](char* buf,
                                                                  std::size_t cap) mutable {
    Result<std::size_t> n = inner(buf, cap);
    if (n) handedOut += n.value();
    return n;
  };
  JsonReader r(counted, 1);
  const JsonToken want[] = {JsonToken::ObjectStart, JsonToken::Key,    JsonToken::ArrayStart,
                            JsonToken::Number,      JsonToken::String, JsonToken::ObjectStart,
                            JsonToken::Key,         JsonToken::Null,   JsonToken::ObjectEnd,
                            JsonToken::ArrayEnd,    JsonToken::Key,    JsonToken::True,
                            JsonToken::ObjectEnd,   JsonToken::End,    JsonToken::End};
  std::vector<std::string> texts;
  for (JsonToken w : want) {
    const JsonToken t = r.next();
    ASSERT_EQ(static_cast<int>(t), static_cast<int>(w));
    if (t == JsonToken::Key || t == JsonToken::String || t == JsonToken::Number)
      texts.emplace_back(r.text());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "1", "x", "b", "c"}));
  // Exact because each read hands over a single byte. With larger reads, bytes after the closing
  // brace could arrive along with it and the count would prove nothing.
  EXPECT_EQ(handedOut, first.size());
}

TEST(JsonReader, ErrorsAreStickyAndReadFailuresAreErrors) {
  JsonReader bad(readFromMemory("[1,]"));
  EXPECT_EQ(bad.next(), JsonToken::ArrayStart);
  EXPECT_EQ(bad.next(), JsonToken::Number);
  // The comma has been consumed and a value must follow, so the closing bracket is an error here
  // although "[1]" would be fine. The second call returns Error from the failed state without
  // looking at the input.
  EXPECT_EQ(bad.next(), JsonToken::Error);
  EXPECT_EQ(bad.next(), JsonToken::Error);

  // A read that fails part-way is an error, not the end of the input.
  bool first = true;
  // Delivers a lone opening brace on the first call and an error on later ones. `first` is
  // captured by reference, so copies of the callback share it and the test can rewind the source.
  const ReadBytes failing = [&first](char* buf, std::size_t) -> Result<std::size_t> {
    if (!first) return Error{5, "read db.json: Input/output error"};
    first = false;
    buf[0] = '{';
    return std::size_t{1};
  };
  JsonReader r(failing);
  EXPECT_EQ(r.next(), JsonToken::ObjectStart);
  // The brace was read without trouble; the failure appears when the reader needs another byte to
  // decide between a key and a closing brace.
  EXPECT_EQ(r.next(), JsonToken::Error);
  // Rewinds the source so that the decoder also gets past the opening brace before its read fails.
  // Otherwise it would fail on the first byte and not part-way through.
  first = true;
  EXPECT_FALSE(readHistoryDocument(failing).has_value());
}

}  // namespace
}  // namespace heftscan
