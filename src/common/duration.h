#pragma once
// Durations as the command line writes them: "2s", "500ms", "1m30s", "-1.5h".

#include <chrono>
#include <optional>
#include <string_view>

namespace heftscan {

// Parses an optional sign followed by one or more <number><unit> terms, a
// number being digits with an optional fraction ("1.5", ".5" and "1." all
// count, "." alone does not) and a unit one of ns, us, µs (U+00B5), μs
// (U+03BC), ms, s, m, h. "0" (signed or not) is the only form without a unit.
// Nullopt for an empty text, a missing or unknown unit, any other character,
// and a total outside the int64 range of nanoseconds. Fractions are truncated
// toward zero at the nanosecond.
std::optional<std::chrono::nanoseconds> parseDuration(std::string_view text);

}  // namespace heftscan
