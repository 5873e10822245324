#include "common/display_width.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace heftscan {
namespace {

struct CodeRange {
  std::uint32_t first;
  std::uint32_t last;
};

#include "common/display_width_table.inc"

TEST(CodePointColumns, WideZeroAndNarrowAtTheirEdges) {
  struct Case {
    char32_t cp;
    int want;
  } cases[] = {
      {U'a', 1},       {0x00AD, 1},  // soft hyphen: drawn
      {0x00E9, 1},     {0x02FF, 1},  {0x0300, 0},  // combining grave
      {0x036F, 0},     {0x0370, 1},  {0x0600, 1},  // Arabic number sign: drawn
      {0x10FF, 1},     {0x1100, 2},  // Hangul initial
      {0x115F, 2},     {0x1160, 0},  // Hangul medial vowel joins the syllable
      {0x200B, 0},     {0x200D, 0},  // zero width joiner
      {0x20DD, 0},     // enclosing circle (Me)
      {0x231A, 2},     // watch: emoji presentation
      {0x2603, 1},     // snowman: text presentation
      {0x3000, 2},     {0x3042, 2},  // あ
      {0x4E00, 2},     {0x9FFF, 2},  {0xAC00, 2},   {0xD7A3, 2},
      {0xD7B0, 0},     {0xFE0F, 0},  // variation selector
      {0xFF01, 2},     {0xFF61, 1},  // halfwidth katakana
      {0xFEFF, 0},     {0x1F1E6, 1},  // regional indicator: neutral
      {0x1F600, 2},    {0x1F64F, 2}, {0x1F650, 1},
      {0x20000, 2},    {0x2FFFD, 2}, {0x30000, 2},  // unassigned but in a wide plane
      {0x3FFFE, 1},    {0xE0001, 0},  // language tag
      {0xE0100, 0},    {0x10FFFF, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.cp));
    EXPECT_EQ(codePointColumns(c.cp), c.want);
  }
}

TEST(CodePointColumns, TablesAreSortedDisjointAndFollowed) {
  // The lookup is a binary search: an unsorted or overlapping table would
  // measure some characters wrong without any other sign.
  struct Table {
    const CodeRange* begin;
    const CodeRange* end;
    int columns;
  } tables[] = {{std::begin(kZeroWidthRanges), std::end(kZeroWidthRanges), 0},
                {std::begin(kWideRanges), std::end(kWideRanges), 2}};
  for (const Table& t : tables) {
    SCOPED_TRACE(t.columns);
    for (const CodeRange* r = t.begin; r != t.end; ++r) {
      SCOPED_TRACE(r->first);
      EXPECT_LE(r->first, r->last);
      EXPECT_LE(r->last, 0x10FFFFu);
      if (r + 1 != t.end) {
        EXPECT_LT(r->last + 1, (r + 1)->first) << "ranges touch or overlap";
      }
      EXPECT_EQ(codePointColumns(r->first), t.columns);
      EXPECT_EQ(codePointColumns(r->last), t.columns);
      EXPECT_EQ(codePointColumns((r->first + r->last) / 2), t.columns);
    }
  }
  for (const CodeRange& z : kZeroWidthRanges)
    for (const CodeRange& w : kWideRanges) EXPECT_TRUE(z.last < w.first || w.last < z.first);
}

TEST(DisplayWidth, CountsColumnsNotBytesOrCharacters) {
  struct Case {
    std::string in;
    std::size_t want;
  } cases[] = {
      {"", 0},
      {"/usr/share", 10},
      {"\xE6\xBC\xA2\xE5\xAD\x97", 4},                  // 漢字
      {"e\xCC\x81", 1},                                 // e + combining acute
      {"\xF0\x9F\x98\x80!", 3},                         // 😀!
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x92\xBB", 4},  // man, ZWJ, laptop
      {"\xFF\xE6\xBC", 3},                              // invalid bytes: one each
      {"\xEF\xBD\xB1\xEF\xBC\xA1", 3},                  // halfwidth ｱ, fullwidth Ａ
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(displayWidth(c.in), c.want);
  }
}

TEST(PrefixForColumns, CutsBetweenCharactersByColumns) {
  const std::string kan = "\xE6\xBC\xA2";   // 漢, two columns, three bytes
  const std::string acute = "\xCC\x81";    // combining, no column
  const std::string cjk = kan + kan + kan;  // six columns
  struct Case {
    std::string in;
    std::size_t columns;
    std::size_t wantBytes;
    std::size_t wantWidth;
  } cases[] = {
      {"abcdef", 4, 4, 4},
      {"abc", 10, 3, 3},
      {"", 3, 0, 0},
      {cjk, 0, 0, 0},
      {cjk, 1, 0, 0},  // half a wide character does not fit
      {cjk, 2, 3, 2},
      {cjk, 5, 6, 4},
      {cjk, 6, 9, 6},
      {"a" + kan, 2, 1, 1},
      {"e" + acute + "f", 1, 3, 1},  // the mark stays with its letter
      {acute + "x", 0, 2, 0},
      {"a\xE6\xBC" "b", 2, 2, 2},  // the bytes of a broken sequence one by one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + " / " + std::to_string(c.columns));
    std::size_t width = 99;
    EXPECT_EQ(prefixForColumns(c.in, c.columns, &width), c.wantBytes);
    EXPECT_EQ(width, c.wantWidth);
  }
}

}  // namespace
}  // namespace heftscan
