#include "output/columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/string_sink.h"

namespace heftscan {
namespace {

// Records every call so a test can tell when text reached the sink.
class RecordingSink final : public OutputSink {
 public:
  void write(std::string_view text) override { writes.emplace_back(text); }
  void flush() override { ++flushes; }
  std::string all() const {
    std::string s;
    for (const auto& w : writes) s += w;
    return s;
  }
  std::vector<std::string> writes;
  int flushes = 0;
};

std::string alignWhole(const std::string& in) {
  testing::StringSink out;
  ColumnWriter w(out);
  w.write(in);
  w.flush();
  return out.text();
}

std::string alignByteByByte(const std::string& in) {
  testing::StringSink out;
  ColumnWriter w(out);
  for (char c : in) w.write(std::string_view(&c, 1));
  w.flush();
  return out.text();
}

TEST(ColumnWriter, AlignsFirstCellOfEachBlock) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", ""},
      {"a\tb\n", "a  b\n"},
      {"12\tx\n1\ty\n", "12  x\n1   y\n"},
      {"\tx\n", "  x\n"},                                     // empty cell still gets padding
      {"aaaa\tx\nplain\nb\ty\n", "aaaa  x\nplain\nb  y\n"},   // a line without tab ends a block
      {"head\na\tx\nbbbbbb\ty\ntail\n",
       "head\na       x\nbbbbbb  y\ntail\n"},                  // the widest cell last
      {"a\tx\n\nbbb\ty\n", "a  x\n\nbbb  y\n"},              // so does an empty line
      {"\xC3\xA9\tx\nab\ty\n", "\xC3\xA9   x\nab  y\n"},      // width in code points, not bytes
      {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\tx\nab\ty\n",
       "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC  x\nab   y\n"},
      {"\xFF\xFE\tx\na\ty\n", "\xFF\xFE  x\na   y\n"},         // an invalid byte counts as one
      {"a\tb\tc\nlong\td\n", "a     b\tc\nlong  d\n"},       // later tabs are plain text
      {"a\t\x1b[1mp\x1b[0m\n", "a  \x1b[1mp\x1b[0m\n"},       // second cell unchanged
      {"ab\tc", "ab  c"},                                     // unterminated last line
      {"a\tb\nabc", "a  b\nabc"},
      {"no tabs\nat all\n", "no tabs\nat all\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(alignWhole(c.in), c.want);
    EXPECT_EQ(alignByteByByte(c.in), c.want);
  }
}

TEST(ColumnWriter, FlushEndsBlockAndResetsWidth) {
  testing::StringSink out;
  ColumnWriter w(out);
  w.write("abcdef\tx\n");
  w.flush();
  w.write("a\ty\n");
  w.flush();
  EXPECT_EQ(out.text(), "abcdef  x\na  y\n");
}

TEST(ColumnWriter, AMinimumWidthUntilACellIsWider) {
  // Each block starts from the minimum again: a wide cell of one block
  // does not widen the next.
  testing::StringSink out;
  ColumnWriter w(out, 4);
  w.write("a\tx\n\ty\nend\nabcdef\tz\n\tw\n");
  w.flush();
  w.write("ab\tv\n");
  w.flush();
  EXPECT_EQ(out.text(), "a     x\n      y\nend\nabcdef  z\n        w\nab    v\n");
}

TEST(ColumnWriter, SinkGetsTextOnlyAtFlushAndOneFlush) {
  RecordingSink sink;
  ColumnWriter w(sink);
  w.write("plain\n");
  w.write("a\tb\n");
  EXPECT_TRUE(sink.writes.empty());
  EXPECT_EQ(sink.flushes, 0);
  w.flush();
  EXPECT_EQ(sink.all(), "plain\na  b\n");
  EXPECT_EQ(sink.flushes, 1);
}

TEST(ColumnWriter, LargeBlockReachesSinkWhole) {
  // Far past the writer's staging size, with the widest cell last so every
  // earlier line depends on it.
  constexpr int kLines = 20000;
  std::string in, want;
  for (int i = 0; i < kLines; ++i) {
    in += "x\tvalue " + std::to_string(i) + "\n";
    want += "x" + std::string(11, ' ') + "value " + std::to_string(i) + "\n";
  }
  in += "xxxxxxxxxx\tend\n";
  want += "xxxxxxxxxx  end\n";
  RecordingSink sink;
  ColumnWriter w(sink);
  w.write(in);
  w.flush();
  EXPECT_GT(sink.writes.size(), 1u);
  EXPECT_EQ(sink.all(), want);
  EXPECT_EQ(sink.flushes, 1);
}

}  // namespace
}  // namespace heftscan
