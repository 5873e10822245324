/*
 * Table-driven checks of quote and isPrintable. The first test compares the whole quoted text for
 * each input, so the surrounding quotes, the choice of escape and its digit count are fixed
 * together. The second asks isPrintable about single code points near the edges of printable
 * ranges, without encoding them first.
 */
#include "cli/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace heftscan {
namespace {

TEST(Quote, EscapesWhatCannotBeShownAsIs) {
  const struct {
    // A std::string, not a char pointer, so the row built with an explicit length of 3 keeps its
    // zero byte.
    std::string In;
    // Raw literals spell out the backslashes that quote must produce. Rows that keep real UTF-8
    // bytes use ordinary literals, since \xC3 in a raw one would be four characters.
    std::string Out;
  } cases[] = {
      {"", R"("")"},
      {"plain text/with ~ and 'x'", R"("plain text/with ~ and 'x'")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("x\0y", 3), R"("x\x00y")"},
      {"\x1b[0m\x7f", R"("\x1b[0m\x7f")"},
      // Printable non-ASCII stays UTF-8.
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\"\xE6\x97\xA5\xE6\x9C\xAC\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // U+1F600
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},          // U+FFFD itself
      {"e\xCC\x81", "\"e\xCC\x81\""},                // combining accent
      {"\xF3\xA0\x84\x80", "\"\xF3\xA0\x84\x80\""},  // U+E0100 selector
      // Non-printable code points.
      {"\xC2\x85", R"("\u0085")"},
      {"\xC2\xA0", R"("\u00a0")"},
      {"\xC2\xAD", R"("\u00ad")"},
      {"\xE2\x80\x8B", R"("\u200b")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\xEF\xBB\xBFx", R"("\ufeffx")"},
      {"\xEE\x80\x80", R"("\ue000")"},
      {"\xEF\xBF\xBF", R"("\uffff")"},
      {"\xF0\x9F\xBF\xBE", R"("\U0001fffe")"},
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},
      {"\xF4\x8F\xBF\xBF", R"("\U0010ffff")"},
      // Invalid UTF-8, one escape per byte.
      {"\xFF", R"("\xff")"},
      {"a\xC3", R"("a\xc3")"},
      {"a\xC3(b", R"("a\xc3(b")"},
      {"\xC0\xAF", R"("\xc0\xaf")"},                  // overlong '/'
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},          // surrogate
      {"\xF4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // past U+10FFFF
      {"\x80\xC3\xA9", "\"\\x80\xC3\xA9\""},          // stray byte, then é
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Out);
    EXPECT_EQ(quote(c.In), c.Out);
  }
}

// Neighbouring rows differ where a range ends: 0x7E is printable and 0x7F is not, 0xFDCF is and
// 0xFDD0 is not. A bound shifted by one makes one side of such a pair fail.
TEST(Quote, PrintableBoundaries) {
  const struct {
    char32_t Cp;
    bool Printable;
  } cases[] = {
      {0x1F, false},     {0x20, true},     {0x7E, true},    {0x7F, false},    {0x80, false},
      {0x9F, false},     {0xA0, false},    {0xA1, true},    {0xAC, true},     {0xAD, false},
      {0xAE, true},      {0x5FF, true},    {0x600, false},  {0x1FFF, true},   {0x2000, false},
      {0x2010, true},    {0x2027, true},   {0x2028, false}, {0x202F, false},  {0x2030, true},
      {0x3000, false},   {0x3001, true},   {0xD7FF, true},  {0xF8FF, false},  {0xF900, true},
      {0xFDCF, true},    {0xFDD0, false},  {0xFDF0, true},  {0xFEFE, true},   {0xFEFF, false},
      {0xFFFD, true},    {0xFFFE, false},  {0x10000, true}, {0x2FFFF, false}, {0x3FFFD, true},
      {0x40000, false},  {0xE00FF, false}, {0xE0100, true}, {0xE01EF, true},  {0xE01F0, false},
      {0x10FFFF, false},
  };
  for (const auto& c : cases) {
    // As an unsigned the code point shows in decimal, 173 for 0xAD; C++20 deletes the output of a
    // char32_t to a narrow stream.
    SCOPED_TRACE(static_cast<unsigned>(c.Cp));
    EXPECT_EQ(isPrintable(c.Cp), c.Printable);
  }
}

}  // namespace
}  // namespace heftscan
