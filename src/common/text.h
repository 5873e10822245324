#pragma once
// UTF-8 helpers shared by every part that measures or transforms text, and
// the conversions to and from UTF-16 for systems whose API speaks it (plain
// text rules, so that they are tested on every system).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace heftscan {

// Decodes the code point at `pos` and advances past it. A byte that does not
// start a valid, shortest-form sequence (surrogates and values past U+10FFFF
// included) yields false and advances by one byte.
bool decodeUtf8(std::string_view s, std::size_t& pos, char32_t& cp);

// Appends `cp` (at most U+10FFFF, not a surrogate) as UTF-8.
void appendCodePointUtf8(char32_t cp, std::string& out);

inline constexpr char kHexDigits[] = "0123456789abcdef";

// Appends the low `digits` hex digits of `v`, lower case, leading zeros kept.
inline void appendHex(std::string& out, std::uint64_t v, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHexDigits[(v >> shift) & 0xFu];
}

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

// Appends UTF-8 `s` to `out` as UTF-16; every byte decodeUtf8 rejects
// becomes U+FFFD.
template <class Unit>
void appendUtf8AsUtf16(std::string_view s, std::basic_string<Unit>& out) {
  static_assert(sizeof(Unit) == 2, "UTF-16 code units");
  out.reserve(out.size() + s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    if (!decodeUtf8(s, i, cp)) cp = 0xFFFD;
    if (cp < 0x10000) {
      out.push_back(static_cast<Unit>(cp));
    } else {
      cp -= 0x10000;
      out.push_back(static_cast<Unit>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<Unit>(0xDC00 + (cp & 0x3FF)));
    }
  }
}

// True when every byte of `s` belongs to a sequence decodeUtf8 accepts.
bool isValidUtf8(std::string_view s);

// `s` with each byte decodeUtf8 rejects replaced by U+FFFD, one per byte:
// the form the history file keeps a path in.
std::string replaceInvalidUtf8(std::string_view s);

// Number of code points; every invalid byte counts as one.
std::size_t utf8Length(std::string_view s);

// Lower-cases `in` (Unicode simple mapping) into `out` when every resulting
// character is ASCII, returning the length written; returns npos when the
// result would hold a non-ASCII character or would not fit in `cap` bytes.
// Only ASCII results can match the program's tables of names.
std::size_t lowerToAscii(std::string_view in, char* out, std::size_t cap);

// `s` with every control character shown as '?': U+0000..U+001F, U+007F,
// U+0080..U+009F, and a lone byte 0x80..0x9F that is not part of a valid
// sequence. Names on disk may hold escape sequences that would rewrite the
// user's screen; other bytes, invalid ones included, pass unchanged.
std::string terminalSafe(std::string_view s);

// Where the run of plain bytes starting at `from` ends: bytes 0x20..0x7f
// other than each of `specials`. Sixteen bytes at a time, since every byte
// of every path in the history passes through such a test; the vector type
// is the compiler's own and becomes SIMD on any target that has it.
// Against a bytewise scan: deep 1.054x (bench/LEDGER.md).
template <char... Specials>
std::size_t plainRunEnd(const char* s, std::size_t from, std::size_t end) {
  using Bytes = std::uint8_t __attribute__((vector_size(16)));
  // 16 when the sixteen bytes at `p` are all plain, else the offset of the
  // first one that is not.
  auto plainPrefix = [](const char* p) -> std::size_t {
    Bytes v;
    std::memcpy(&v, p, sizeof v);
    Bytes stop = reinterpret_cast<Bytes>((v < 0x20) | (v > 0x7f));
    ((stop |= reinterpret_cast<Bytes>(v == static_cast<std::uint8_t>(Specials))), ...);
    std::uint64_t halves[2];
    std::memcpy(halves, &stop, sizeof halves);
    if ((halves[0] | halves[1]) == 0) return 16;
    // Lanes are in memory order whatever the machine's byte order.
    std::size_t k = 0;
    while (stop[k] == 0) ++k;
    return k;
  };
  std::size_t i = from;
  while (end - i >= 16) {
    const std::size_t n = plainPrefix(s + i);
    i += n;
    if (n < 16) return i;
  }
  // Under sixteen bytes left: test the last sixteen, overlapping what was
  // tested, so that most strings end here without a bytewise look.
  if (i < end && end - from >= 16) {
    const std::size_t back = end - 16;
    const std::size_t n = plainPrefix(s + back);
    return n == 16 ? end : back + n;
  }
  for (; i < end; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b >= 0x80 || ((b == static_cast<unsigned char>(Specials)) || ...)) break;
  }
  return i;
}

}  // namespace heftscan
