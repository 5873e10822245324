#pragma once
// UTF-8 <-> UTF-16, for systems whose API speaks UTF-16. Plain text rules,
// built on every system so that they are tested everywhere.

#include <cstddef>
#include <string>
#include <string_view>

namespace heftscan {

// Appends `cp` (at most U+10FFFF, not a surrogate) as UTF-8.
void appendCodePointUtf8(char32_t cp, std::string& out);

// Decodes the UTF-8 sequence at `pos` and advances past it; an invalid or
// cut-off sequence, an overlong form or an encoded surrogate yields U+FFFD
// and advances by one byte.
char32_t nextUtf8(std::string_view s, std::size_t& pos);

// Appends UTF-16 code units (char16_t, or wchar_t where it is 16 bits wide)
// to `out` as UTF-8. An unpaired surrogate becomes U+FFFD, as an invalid byte
// does where names are bytes.
template <class Unit>
void appendUtf16AsUtf8(const Unit* units, std::size_t n, std::string& out) {
  static_assert(sizeof(Unit) == 2, "UTF-16 code units");
  out.reserve(out.size() + n);
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t u = static_cast<char16_t>(units[i]);
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u < 0xD800 || u > 0xDFFF) {
      appendCodePointUtf8(u, out);
    } else if (u <= 0xDBFF && i + 1 < n && static_cast<char16_t>(units[i + 1]) >= 0xDC00 &&
               static_cast<char16_t>(units[i + 1]) <= 0xDFFF) {
      const char32_t low = static_cast<char16_t>(units[++i]);
      appendCodePointUtf8(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), out);
    } else {
      appendCodePointUtf8(0xFFFD, out);
    }
  }
}

// Appends UTF-8 `s` to `out` as UTF-16; every invalid byte becomes U+FFFD.
template <class Unit>
void appendUtf8AsUtf16(std::string_view s, std::basic_string<Unit>& out) {
  static_assert(sizeof(Unit) == 2, "UTF-16 code units");
  out.reserve(out.size() + s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = nextUtf8(s, i);
    if (cp < 0x10000) {
      out.push_back(static_cast<Unit>(cp));
    } else {
      cp -= 0x10000;
      out.push_back(static_cast<Unit>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<Unit>(0xDC00 + (cp & 0x3FF)));
    }
  }
}

}  // namespace heftscan
