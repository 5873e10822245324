#pragma once
// Shows a user-given text inside an error message so that every byte of it
// is visible and the message stays on one line.

#include <string>
#include <string_view>

namespace heftscan {

// Returns `text` in double quotes. A quote or backslash is preceded by a
// backslash; \a \b \f \n \r \t \v stand for those bytes; other ASCII controls
// and DEL become \xXX, other non-printable characters \uXXXX or \UXXXXXXXX,
// and each byte of invalid UTF-8 \xXX (lower-case hex). Printable characters,
// non-ASCII ones included, are kept as they are.
std::string quote(std::string_view text);

// Whether a code point is kept as is by quote(). ASCII: 0x20..0x7E. Beyond
// ASCII everything counts as printable except the C1 controls, the non-ASCII
// spaces, line and paragraph separators, format characters, surrogates,
// private-use and non-characters, and the unassigned planes 4 to 14 (less
// the variation selectors). Other unassigned code points count as printable.
bool isPrintable(char32_t cp);

}  // namespace heftscan
