/*
 * Measures UTF-8 text by decoding one code point at a time and looking it up in two tables of code
 * ranges. displayWidth adds up the whole text, while prefixForColumns stops at the first code
 * point that would pass the limit. Both loops end only because decodeUtf8 moves the position on
 * even when it fails.
 */
#include "common/display_width.h"

#include <algorithm>
#include <cstdint>

#include "common/text.h"

namespace heftscan {
namespace {

struct CodeRange {
  std::uint32_t first;
  std::uint32_t last;
};

#include "common/display_width_table.inc"

template <std::size_t N>
bool inRanges(const CodeRange (&table)[N], char32_t cp) {
  // Finds the first range that starts after `cp`; with sorted, disjoint ranges only the one before
  // it can hold `cp`.
  const auto* it = std::upper_bound(std::begin(table), std::end(table), static_cast<std::uint32_t>(cp),
                                    [](std::uint32_t v, const CodeRange& r) { return v < r.first; });
  return it != std::begin(table) && cp <= std::prev(it)->last;
}

}  // namespace

int codePointColumns(char32_t cp) {
  // Both tables start above U+02FF: most Latin text skips the search.
  if (cp < kZeroWidthRanges[0].first && cp < kWideRanges[0].first) return 1;
  if (inRanges(kZeroWidthRanges, cp)) return 0;
  return inRanges(kWideRanges, cp) ? 2 : 1;
}

std::size_t displayWidth(std::string_view s) {
  std::size_t width = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    char32_t cp = 0;
    width += decodeUtf8(s, pos, cp) ? static_cast<std::size_t>(codePointColumns(cp)) : 1u;
  }
  return width;
}

std::size_t prefixForColumns(std::string_view s, std::size_t columns, std::size_t* width) {
  std::size_t used = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t next = pos;
    char32_t cp = 0;
    const std::size_t w = decodeUtf8(s, next, cp) ? static_cast<std::size_t>(codePointColumns(cp)) : 1u;
    // Checked before `pos` moves, so a cut never splits a code point: three wide characters in 5
    // columns stop at 4 used, since 4 + 2 > 5.
    if (used + w > columns) break;
    used += w;
    pos = next;
  }
  if (width != nullptr) *width = used;
  return pos;
}

}  // namespace heftscan
