#pragma once
// How many terminal columns text takes: two for East Asian wide and
// fullwidth characters (emoji among them), none for combining marks and
// other zero-width characters, one for everything else. The table behind it
// is generated from the Unicode data (display_width_table.inc).

#include <cstddef>
#include <string_view>

namespace heftscan {

// 0, 1 or 2. Control characters count one: they are shown as '?'.
int codePointColumns(char32_t cp);

// The columns of UTF-8 `s`; a byte that starts no valid sequence counts
// one, as a terminal shows it as one replacement character. Escape
// sequences are not recognised.
std::size_t displayWidth(std::string_view s);

// The longest prefix of `s` that takes at most `columns` columns, in bytes.
// The cut falls between code points, and zero-width code points after the
// last one that fits stay with it. `*width`, when given, gets its columns.
std::size_t prefixForColumns(std::string_view s, std::size_t columns, std::size_t* width = nullptr);

}  // namespace heftscan
