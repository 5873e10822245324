/*
 * Converts tables of short texts between UTF-16 and UTF-8 and compares the exact output. Malformed
 * input has to come out as U+FFFD, while valid UTF-8 must survive the way to UTF-16 and back
 * unchanged.
 */
#include "platform/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace heftscan {
namespace {

TEST(Utf16, ToUtf8PairsSurrogatesAndReplacesUnpairedOnes) {
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  // U+1F600 is D83D DE00: 0x10000 + (0x3D << 10) + 0x200. In the last case the first D83D is
  // followed by another high unit, so it alone is replaced and the second still pairs.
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
    // Text already in the output must stay, because the conversion appends.
    std::string out = "<";
    appendUtf16AsUtf8(c.in.data(), c.in.size(), out);
    EXPECT_EQ(out, "<" + c.want);
  }
}

TEST(Utf16, FromUtf8RoundTripsAndReplacesInvalidBytes) {
  // The 0xFF literal ends before "b", a hex digit that would otherwise extend the escape.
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
    // A replaced byte is lost, so only cases without U+FFFD can be converted back.
    if (c.want.find(u'\uFFFD') != std::u16string::npos) continue;
    std::string back;
    appendUtf16AsUtf8(out.data(), out.size(), back);
    EXPECT_EQ(back, c.in);
  }
}

}  // namespace
}  // namespace heftscan
