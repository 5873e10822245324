#pragma once
// UTF-8 helpers shared by every part that measures or transforms text.

#include <cstddef>
#include <string_view>

namespace heftscan {

// Decodes the code point at `pos` and advances past it. A byte that does not
// start a valid, shortest-form sequence (surrogates and values past U+10FFFF
// included) yields false and advances by one byte.
bool decodeUtf8(std::string_view s, std::size_t& pos, char32_t& cp);

// Number of code points; every invalid byte counts as one.
std::size_t utf8Length(std::string_view s);

// Lower-cases `in` (Unicode simple mapping) into `out` when every resulting
// character is ASCII, returning the length written; returns npos when the
// result would hold a non-ASCII character or would not fit in `cap` bytes.
// Only ASCII results can match the program's tables of names.
std::size_t lowerToAscii(std::string_view in, char* out, std::size_t cap);

}  // namespace heftscan
