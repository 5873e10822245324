/*
 * Pins the history JSON down to the byte. One test feeds single strings through appendJsonString,
 * one compares whole documents with literal text, and one runs writeHistoryDocument with a small
 * chunk size. The chunk test takes the output of historyDocument as its reference, so it checks
 * that splitting changes nothing, while the layout test checks the text itself.
 */
#include "history/json_writer.h"

#include <gtest/gtest.h>
#include <limits>

#include "support/history_text.h"

namespace heftscan {
namespace {

using testing::historyDocument;

// Keeps the rows in the order given, which the layout test relies on because the writer does not
// sort.
std::vector<FolderSize> folders(std::initializer_list<std::pair<std::string, std::int64_t>> rows) {
  std::vector<FolderSize> out;
  for (const auto& [path, size] : rows) {
    FolderSize f;
    f.Path = path;
    f.Size = size;
    out.push_back(std::move(f));
  }
  return out;
}

TEST(AppendJsonString, EscapesAsTheHistoryFileNeeds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", R"("")"},
      {"/plain/ascii 123", R"("/plain/ascii 123")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x0b", 4), R"("\u0000\u0001\u001f\u000b")"},
      {"\x7f", "\"\x7f\""},
      {"<a&b>", R"("\u003ca\u0026b\u003e")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xc2\x85", "\"\xc2\x85\""},  // C1 controls are valid UTF-8
      {"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
      {"\xff", R"("\ufffd")"},
      {"a\xc3", R"("a\ufffd")"},                              // cut-off sequence
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
      {"\xe2\x82z", R"("\ufffd\ufffdz")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    // Starting from a non-empty string shows that the function appends and does not overwrite.
    std::string got = "x";
    appendJsonString(got, c.in);
    EXPECT_EQ(got, "x" + c.out);
  }
}

TEST(HistoryDocument, LayoutIsExact) {
  // The rows cover zero, a negative size and both int64 limits, along with paths that need
  // escaping between the quotes.
  const auto list = folders({{"/data", 4096},
                             {"/data/a&b <c>", 0},
                             {"/data/\xe2\x80\xa8\"q\"\n", -5},
                             {"/big", std::numeric_limits<std::int64_t>::max()},
                             {"/neg", std::numeric_limits<std::int64_t>::min()}});
  EXPECT_EQ(historyDocument("2024-02-29T12:34:56.5+01:00", list),
            "{\n"
            "  \"timestamp\": \"2024-02-29T12:34:56.5+01:00\",\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"path\": \"/data\",\n"
            "      \"size\": 4096\n"
            "    },\n"
            "    {\n"
            "      \"path\": \"/data/a\\u0026b \\u003cc\\u003e\",\n"
            "      \"size\": 0\n"
            "    },\n"
            "    {\n"
            "      \"path\": \"/data/\\u2028\\\"q\\\"\\n\",\n"
            "      \"size\": -5\n"
            "    },\n"
            "    {\n"
            "      \"path\": \"/big\",\n"
            "      \"size\": 9223372036854775807\n"
            "    },\n"
            "    {\n"
            "      \"path\": \"/neg\",\n"
            "      \"size\": -9223372036854775808\n"
            "    }\n"
            "  ]\n"
            "}\n");
  EXPECT_EQ(historyDocument("1970-01-01T00:00:00Z", folders({{"/", 1}})),
            "{\n  \"timestamp\": \"1970-01-01T00:00:00Z\",\n  \"entries\": [\n    {\n      "
            "\"path\": \"/\",\n"
            "      \"size\": 1\n    }\n  ]\n}\n");
  // An empty list is its own case: the brackets stay together on one line.
  EXPECT_EQ(historyDocument("1970-01-01T00:00:00Z", {}),
            "{\n  \"timestamp\": \"1970-01-01T00:00:00Z\",\n  \"entries\": []\n}\n");
}

TEST(HistoryDocument, ChunksJoinToTheSameBytes) {
  std::vector<FolderSize> list;
  for (int i = 0; i < 200; ++i) {
    FolderSize f;
    // Every seventh path ends in &, which grows to six characters when escaped, so pieces differ
    // in length from the raw paths.
    f.Path = "/dir/" + std::to_string(i) + (i % 7 == 0 ? "&" : "");
    f.Size = std::int64_t{i} * 1000;
    list.push_back(std::move(f));
  }
  const std::string whole = historyDocument("2024-02-29T12:34:56Z", list);
  std::vector<std::string> pieces;
  const Status s =
      writeHistoryDocument("2024-02-29T12:34:56Z", list, 500, [&](std::string_view p) -> Status {
        // The piece must be copied, because the writer clears and refills its buffer after the
        // sink returns.
        pieces.emplace_back(p);
        return Ok{};
      });
  ASSERT_TRUE(s.ok());
  // An entry takes about 60 bytes, so 200 of them make roughly 12000 bytes, well over five pieces
  // of 500.
  ASSERT_GT(pieces.size(), 5u);
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // Only the last piece may be short: it holds whatever remains plus the closing brackets.
    if (i + 1 < pieces.size()) {
      EXPECT_GE(pieces[i].size(), 500u);
    }
    joined += pieces[i];
  }
  EXPECT_EQ(joined, whole);

  // The first failed piece ends the write with its error.
  int calls = 0;
  const Status failed = writeHistoryDocument("t", list, 500, [&](std::string_view) -> Status {
    ++calls;
    return Error{28, "write x: No space left on device"};
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Text, "write x: No space left on device");
  // One call means that neither a later piece nor the closing text was sent after the failure.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace heftscan
