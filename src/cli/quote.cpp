#include "cli/quote.h"

#include <algorithm>
#include <iterator>

#include "common/text.h"

namespace heftscan {

namespace {

struct Range {
  char32_t First;
  char32_t Last;
};

// Sorted, disjoint. The non-characters U+xFFFE and U+xFFFF of every plane
// are tested apart.
constexpr Range kNonPrintable[] = {
    {0x0080, 0x00A0},  // C1 controls, no-break space
    {0x00AD, 0x00AD},  // soft hyphen
    {0x0600, 0x0605},  // Arabic number signs
    {0x061C, 0x061C},  // Arabic letter mark
    {0x06DD, 0x06DD},    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x1680, 0x1680},  // Ogham space mark
    {0x180E, 0x180E},  // Mongolian vowel separator
    {0x2000, 0x200F},  // spaces, zero-width characters, direction marks
    {0x2028, 0x202F},  // line/paragraph separators, embeddings, narrow space
    {0x205F, 0x206F},  // medium space, invisible operators, isolates
    {0x3000, 0x3000},  // ideographic space
    {0xD800, 0xF8FF},  // surrogates, private use
    {0xFDD0, 0xFDEF},  // non-characters
    {0xFEFF, 0xFEFF},  // byte order mark
    {0xFFF0, 0xFFFB},  // unassigned, interlinear annotation
    {0x110BD, 0x110BD},  {0x110CD, 0x110CD}, {0x13430, 0x1343F},  // Egyptian hieroglyph format
                                                                  // controls
    {0x1BCA0, 0x1BCA3},                                           // shorthand format controls
    {0x1D173, 0x1D17A},                                           // musical format controls
    {0x40000, 0xE00FF},   // unassigned planes, tag characters
    {0xE01F0, 0x10FFFF},  // unassigned, private-use planes
};

// The controls written as a backslash and a letter, and their letters.
constexpr std::string_view kControls = "\a\b\f\n\r\t\v", kLetters = "abfnrtv";

}  // namespace

bool isPrintable(char32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
  if ((cp & 0xFFFEu) == 0xFFFEu) return false;
  const auto* it = std::upper_bound(std::begin(kNonPrintable), std::end(kNonPrintable), cp,
                                    [](char32_t c, const Range& r) { return c < r.First; });
  return it == std::begin(kNonPrintable) || cp > std::prev(it)->Last;
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    char32_t cp = 0;
    if (!decodeUtf8(text, i, cp)) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[start]), 2);
      continue;
    }
    const std::size_t control =
        cp < 0x20 ? kControls.find(static_cast<char>(cp)) : std::string_view::npos;
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (isPrintable(cp)) {
      out.append(text, start, i - start);
    } else if (control != std::string_view::npos) {
      out += '\\';
      out += kLetters[control];
    } else {
      const int digits = cp < 0x80 ? 2 : cp < 0x10000 ? 4 : 8;
      out += digits == 2 ? "\\x" : digits == 4 ? "\\u" : "\\U";
      appendHex(out, cp, digits);
    }
  }
  out += '"';
  return out;
}

}  // namespace heftscan
