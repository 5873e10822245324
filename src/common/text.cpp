/*
 * Reads, writes, repairs and folds UTF-8. The readers share decodeUtf8, which moves the position
 * past one whole character or one bad byte, so their loops always advance and pick up again right
 * after damage.
 */
#include "common/text.h"

#include <cstdint>

namespace heftscan {

// Needs pos < s.size(), since the first byte is read unchecked. On false, cp may be unset or half
// built, so callers must not use it.
bool decodeUtf8(std::string_view s, std::size_t& pos, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    cp = b0;
    ++pos;
    return true;
  }
  std::size_t len = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07u, min = 0x10000;
  }
  bool valid = len != 0 && pos + len <= s.size();
  for (std::size_t i = 1; valid && i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    valid = (b & 0xC0u) == 0x80u;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // min rejects overlong forms: E0 80 80 decodes to 0, below 0x800. The other bounds reject
  // surrogates and values such as F4 90 80 80, which gives 0x110000.
  valid = valid && cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
  pos += valid ? len : 1;
  return valid;
}

void appendCodePointUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return;
  }
  const int tail = cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;  // continuation bytes
  constexpr char32_t kLead[] = {0, 0xC0, 0xE0, 0xF0};
  // For U+20AC tail is 2: the lead is E0 | 2 = E2, then the loop emits 82 and AC.
  out.push_back(static_cast<char>(kLead[tail] | (cp >> (6 * tail))));
  for (int shift = 6 * (tail - 1); shift >= 0; shift -= 6)
    out.push_back(static_cast<char>(0x80 | ((cp >> shift) & 0x3F)));
}

bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    if (!decodeUtf8(s, i, cp)) return false;
  }
  return true;
}

std::string replaceInvalidUtf8(std::string_view s) {
  std::string out;
  // Each bad byte grows from one to three, so the spare 8 bytes cover four replacements before a
  // regrowth.
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    char32_t cp;
    const bool valid = decodeUtf8(s, i, cp);
    out.append(valid ? s.substr(start, i - start) : "\xEF\xBF\xBD");
  }
  return out;
}

// A bad byte counts as one, matching the single character replaceInvalidUtf8 puts in its place.
std::size_t utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    char32_t cp;
    (void)decodeUtf8(s, i, cp);
  }
  return n;
}

std::size_t lowerToAscii(std::string_view in, char* out, std::size_t cap) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < in.size();) {
    char c;
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      c = (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : static_cast<char>(b);
      ++i;
    } else {
      char32_t cp;
      if (!decodeUtf8(in, i, cp)) return std::string_view::npos;
      // The only non-ASCII characters whose simple lower case is ASCII:
      // KELVIN SIGN and LATIN CAPITAL LETTER I WITH DOT ABOVE.
      if (cp != 0x212A && cp != 0x0130) return std::string_view::npos;
      c = cp == 0x212A ? 'k' : 'i';
    }
    // Exactly cap bytes still fit; on failure out already holds the bytes written so far.
    if (n == cap) return std::string_view::npos;
    out[n++] = c;
  }
  return n;
}

std::string terminalSafe(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    char32_t cp;
    if (!decodeUtf8(s, i, cp)) {
      // Stray bytes 80 to 9F are control codes to an 8-bit terminal; higher ones pass through
      // unchanged.
      out.push_back(static_cast<unsigned char>(s[start]) <= 0x9F ? '?' : s[start]);
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      out.push_back('?');
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace heftscan
