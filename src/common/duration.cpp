/*
 * Reads a duration as a run of number and unit terms, summing them as an unsigned count of
 * nanoseconds and applying the sign only at the end. Each term passes through whole digits,
 * fraction, unit lookup and scaling, and any step that fails or leaves the range ends the parse
 * with nullopt.
 */
#include "common/duration.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace heftscan {

namespace {

// One more than the largest positive result, so that the most negative value can be gathered too;
// the final check refuses it without a minus.
constexpr std::uint64_t kMagnitudeLimit = std::uint64_t{1} << 63;  // |INT64_MIN|

struct Unit {
  std::string_view Name;
  std::uint64_t Nanos;
};

constexpr Unit kUnits[] = {
    {"ns", 1},
    {"us", 1'000},
    {"\xC2\xB5s", 1'000},  // MICRO SIGN
    {"\xCE\xBCs", 1'000},  // GREEK SMALL LETTER MU
    {"ms", 1'000'000},
    {"s", 1'000'000'000},
    {"m", 60'000'000'000},
    {"h", 3'600'000'000'000},
};

constexpr std::string_view kDigits = "0123456789";

}  // namespace

std::optional<std::chrono::nanoseconds> parseDuration(std::string_view text) {
  std::string_view s = text;
  const bool negative = s.starts_with('-');
  if (negative || s.starts_with('+')) s.remove_prefix(1);
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return std::nullopt;

  std::uint64_t total = 0;
  while (!s.empty()) {
    const std::size_t wholeDigits = std::min(s.find_first_not_of(kDigits), s.size());
    std::uint64_t whole = 0;
    for (const char c : s.substr(0, wholeDigits)) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // Tested before multiplying, so `whole` never passes the limit and cannot wrap.
      if (whole > (kMagnitudeLimit - digit) / 10) return std::nullopt;
      whole = whole * 10 + digit;
    }
    s.remove_prefix(wholeDigits);

    std::uint64_t fraction = 0;
    double scale = 1;
    std::size_t fractionDigits = 0;
    if (s.starts_with('.')) {
      fractionDigits = std::min(s.find_first_not_of(kDigits, 1), s.size()) - 1;
      for (const char c : s.substr(1, fractionDigits)) {
        // Digits past 63 bits of precision are far below a nanosecond: dropped.
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // `scale` stops growing together with `fraction`, so their ratio stays right;
        // `fractionDigits` still counts the dropped digits, which are skipped below.
        if (fraction > (kMagnitudeLimit - 1 - digit) / 10) break;
        fraction = fraction * 10 + digit;
        scale *= 10;
      }
      s.remove_prefix(1 + fractionDigits);
    }
    if (wholeDigits == 0 && fractionDigits == 0) return std::nullopt;

    // The name runs to the next digit or dot, so a stray sign or space becomes part of it and
    // fails the lookup: "1h-5m" gives "h-".
    const std::string_view unitName =
        s.substr(0, std::min(s.find_first_of(".0123456789"), s.size()));
    s.remove_prefix(unitName.size());
    const Unit* found = std::find_if(std::begin(kUnits), std::end(kUnits),
                                     [&](const Unit& u) { return u.Name == unitName; });
    if (found == std::end(kUnits)) return std::nullopt;
    const std::uint64_t unit = found->Nanos;

    if (whole > kMagnitudeLimit / unit) return std::nullopt;
    std::uint64_t term = whole * unit;
    // For "1.5h", 5 * (3.6e12 / 10) adds 1.8e12 to the 3.6e12 of the whole hour.
    if (fraction > 0) {
      // Below one unit, so at most 3.6e12 and exact in a double.
      term += static_cast<std::uint64_t>(static_cast<double>(fraction) *
                                         (static_cast<double>(unit) / scale));
      if (term > kMagnitudeLimit) return std::nullopt;
    }
    // `total` never exceeds the limit, so this subtraction cannot wrap, whereas adding two terms
    // of 2^63 first would give 0.
    if (term > kMagnitudeLimit - total) return std::nullopt;
    total += term;
  }
  if (!negative && total > kMagnitudeLimit - 1) return std::nullopt;
  // Two's complement wrap-around gives INT64_MIN for a magnitude of 2^63.
  const auto signedTotal =
      negative ? static_cast<std::int64_t>(0 - total) : static_cast<std::int64_t>(total);
  return std::chrono::nanoseconds(signedTotal);
}

}  // namespace heftscan
