#pragma once
// What a scanning run writes to standard output, taken apart so a test can
// compare the rest of it whole: the progress line's redraws depend on
// timing, everything else does not.

#include <optional>
#include <string>
#include <string_view>

namespace heftscan::testing {

// `out` without its progress line: the announcement, then what follows the
// line's last clear. Nullopt when there is no announcement, or when what
// follows it does not start with clear-line sequences, each but the last
// followed by one status line.
std::optional<std::string> withoutProgressLine(std::string_view out);

// One entry of the report as printed when no size text is wider than 12
// characters: the size padded to column 14, the bold path and `note`, then
// the line of category shares.
std::string reportRow(std::string_view size, std::string_view path, std::string_view note,
                      std::string_view shares);

// One category share: the green percentage and the coloured name.
std::string shareText(std::string_view percent, std::string_view colour, std::string_view name);

}  // namespace heftscan::testing
