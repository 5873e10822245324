#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace heftscan {
namespace {

TEST(Utf8Length, CountsCodePointsAndInvalidBytesAsOne) {
  struct Case {
    std::string in;
    std::size_t want;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9t\xC3\xA9", 3},           // été
      {"\xE2\x82\xAC", 1},                // €
      {"\xF0\x9F\x98\x80", 1},            // 4-byte emoji
      {"\xFF\xFE", 2},                    // never valid
      {"\xE2\x82", 2},                    // cut-off sequence: each byte alone
      {"\xC0\xAF", 2},                    // overlong
      {"\xED\xA0\x80", 3},                // surrogate
      {"\xF4\x90\x80\x80", 4},            // past U+10FFFF
      {"a\x80" "b", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(utf8Length(c.in), c.want);
  }
}

TEST(ReplaceInvalidUtf8, EachRejectedByteBecomesOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"/srv/plain", "/srv/plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {r, r},                                        // already the replacement character
      {"caf\xE9", "caf" + r},                         // Latin-1
      {"\xFF\xFE-x", r + r + "-x"},
      {"\xE2\x82", r + r},                            // cut off
      {"\xE2\x82" "a", r + r + "a"},
      {"\xC0\xAF", r + r},                            // overlong
      {"\xED\xA0\x80", r + r + r},                    // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},            // past U+10FFFF
      {"a\x80\xC3\xA9\xC3", "a" + r + "\xC3\xA9" + r},  // lone continuation, cut-off lead
      // Past the first eight bytes, and after an eight-byte ASCII run.
      {"/home/user/caf\xE9", "/home/user/caf" + r},
      {"/srv/d\xC3\xA9ja/12345678\xFF/tail", "/srv/d\xC3\xA9ja/12345678" + r + "/tail"},
      {"/srv/d\xC3\xA9ja/12345678/tail", "/srv/d\xC3\xA9ja/12345678/tail"},
      {"12345678\x80", "12345678" + r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(replaceInvalidUtf8(c.in), c.want);
    EXPECT_EQ(isValidUtf8(c.in), c.in == c.want);
    EXPECT_TRUE(isValidUtf8(c.want));
  }
}

TEST(LowerToAscii, MapsOnlyToAsciiResults) {
  struct Case {
    std::string in;
    std::string want;  // "!" for no ASCII result
  } cases[] = {
      {".JPG", ".jpg"},
      {".Jpeg", ".jpeg"},
      {"\xE2\x84\xAA", "k"},      // KELVIN SIGN lowers to 'k'
      {"\xC4\xB0", "i"},          // capital I with dot above lowers to 'i'
      {"\xC3\x89", "!"},          // É lowers to é: not ASCII
      {"\xFF", "!"},
      {"abcdefghi", "!"},         // longer than the buffer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    char buf[8];
    const std::size_t n = lowerToAscii(c.in, buf, sizeof buf);
    if (c.want == "!") {
      EXPECT_EQ(n, std::string_view::npos);
    } else {
      ASSERT_NE(n, std::string_view::npos);
      EXPECT_EQ(std::string(buf, n), c.want);
    }
  }
}

TEST(TerminalSafe, ControlCharactersBecomeQuestionMarks) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain/path", "plain/path"},
      {"new\nline\ttab", "new?line?tab"},
      {"\x1b[31mred", "?[31mred"},
      {std::string("nul\0x", 5), "nul?x"},
      {"del\x7f", "del?"},
      {"c1 \xC2\x9B csi", "c1 ? csi"},       // U+009B, the one-byte CSI
      {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},     // U+00A0 is no control
      {"lone \x9B byte", "lone ? byte"},
      {"lone \x80", "lone ?"},
      {"bad \xFF\xFE", "bad \xFF\xFE"},     // invalid but not a control: kept
      {"\xC2", "\xC2"},                     // cut-off lead byte: kept
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(terminalSafe(c.in), c.want);
  }
}

TEST(Utf16, ToUtf8PairsSurrogatesAndReplacesUnpairedOnes) {
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::u16string in;
    std::string want;
  } cases[] = {
      {u"", ""},
      {u"plain.txt", "plain.txt"},
      {u"\u00E9t\u00E9", "\xC3\xA9t\xC3\xA9"},
      {u"\u07FF\u0800\uFFFF", "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {std::u16string{u'a', char16_t(0xD800), u'b'}, "a" + bad + "b"},
      {std::u16string{char16_t(0xDC00), u'x'}, bad + "x"},
      {std::u16string{char16_t(0xD83D)}, bad},
      {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, bad + bad},
      {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
       bad + "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    std::string out = "<";
    appendUtf16AsUtf8(c.in.data(), c.in.size(), out);
    EXPECT_EQ(out, "<" + c.want);
  }
}

TEST(Utf16, FromUtf8RoundTripsAndReplacesInvalidBytes) {
  struct Case {
    std::string in;
    std::u16string want;
  } cases[] = {
      {"", u""},
      {"C:\\dir\\f.txt", u"C:\\dir\\f.txt"},
      {"\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},             // overlong
      {"\xE2\x82", u"\uFFFD\uFFFD"},             // cut off
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},   // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::u16string out;
    appendUtf8AsUtf16(c.in, out);
    EXPECT_EQ(out, c.want);
    if (c.want.find(u'\uFFFD') != std::u16string::npos) continue;
    std::string back;
    appendUtf16AsUtf8(out.data(), out.size(), back);
    EXPECT_EQ(back, c.in);
  }
}

}  // namespace
TEST(Text, PlainRunEndsAtTheFirstByteThatNeedsCare) {
  // Every position of the wide steps, the overlapping last step and the
  // bytewise rest, for bytes on both sides of each limit.
  const unsigned char bytes[] = {0x00, 0x1f, 0x20, '"', '\\', '&', 'a', 0x7f, 0x80, 0xc3, 0xff};
  for (const std::size_t length : {5u, 16u, 21u, 37u}) {
    for (const unsigned char b : bytes) {
      const bool plain = b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
      for (std::size_t at = 0; at < length; ++at) {
        std::string s(length, 'x');
        s[at] = static_cast<char>(b);
        // A special byte after the hit must not move the end.
        if (at + 1 < s.size()) s[at + 1] = '"';
        const std::size_t want = plain ? (at + 1 < s.size() ? at + 1 : s.size()) : at;
        EXPECT_EQ((plainRunEnd<'"', '\\'>(s.data(), 0, s.size())), want) << length << " " << int{b} << " at " << at;
        // From further in, the bytes before `from` play no part.
        if (at > 0) {
          EXPECT_EQ((plainRunEnd<'"', '\\'>(s.data(), 1, s.size())), want) << length << " at " << at;
        }
      }
    }
  }
  const std::string s = "ab&cd";
  EXPECT_EQ((plainRunEnd<'&'>(s.data(), 0, s.size())), 2u);
  EXPECT_EQ((plainRunEnd<'&'>(s.data(), 3, s.size())), 5u);
}

}  // namespace heftscan
