/*
 * Turns a duration text into signed nanoseconds in one pass from left to right. After the sign,
 * each round takes a number and a unit, looks the unit up in kUnits and adds the product to an
 * unsigned total; the sign is applied last. Amounts are held to kMagnitudeLimit, so a value out of
 * range gives nullopt instead of wrapping.
 */
#include "common/duration.h"

#include <cstdint>

namespace heftscan {

namespace {

// One more than the largest positive result, so that the most negative value can pass through the
// unsigned arithmetic.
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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::chrono::nanoseconds> parseDuration(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Must come before the loop, which rejects a number without a unit. The sign is already gone, so
  // "-0" ends here too.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return std::nullopt;

  std::uint64_t total = 0;
  while (!s.empty()) {
    if (!isDigit(s[0]) && s[0] != '.') return std::nullopt;

    std::uint64_t whole = 0;
    std::size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      const auto digit = static_cast<std::uint64_t>(s[i] - '0');
      // Tests whole * 10 + digit against the limit without overflowing. After 922337203685477580 a
      // digit 8 still fits, reaching 2^63 exactly, but a 9 does not.
      if (whole > (kMagnitudeLimit - digit) / 10) return std::nullopt;
      whole = whole * 10 + digit;
    }
    const bool hasWhole = i > 0;
    s.remove_prefix(i);

    // Fraction digits past 63 bits of precision are far below a nanosecond:
    // read, but dropped.
    std::uint64_t fraction = 0;
    // The power of ten under the fraction: ".25" gives fraction 25 and scale 100. It is a double
    // because leading zeros raise it without limit while fraction stays 0.
    double scale = 1;
    bool hasFraction = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool saturated = false;
      for (i = 0; i < s.size() && isDigit(s[i]); ++i) {
        const auto digit = static_cast<std::uint64_t>(s[i] - '0');
        if (saturated || fraction > (kMagnitudeLimit - 1 - digit) / 10) {
          saturated = true;
          continue;
        }
        fraction = fraction * 10 + digit;
        scale *= 10;
      }
      hasFraction = i > 0;
      s.remove_prefix(i);
    }
    if (!hasWhole && !hasFraction) return std::nullopt;

    // The unit runs to the next digit or dot, so "1h-5m" yields the unknown unit "h-" and fails.
    std::size_t unitLen = 0;
    while (unitLen < s.size() && !isDigit(s[unitLen]) && s[unitLen] != '.') ++unitLen;
    if (unitLen == 0) return std::nullopt;
    const std::string_view unitName = s.substr(0, unitLen);
    s.remove_prefix(unitLen);
    // No entry of kUnits has 0 nanoseconds, so 0 after the loop means an unknown name.
    std::uint64_t unit = 0;
    for (const Unit& u : kUnits) {
      if (u.Name == unitName) unit = u.Nanos;
    }
    if (unit == 0) return std::nullopt;

    // For hours the quotient is 2562047, so 2562048h is refused before the product is formed.
    if (whole > kMagnitudeLimit / unit) return std::nullopt;
    std::uint64_t term = whole * unit;
    if (fraction > 0) {
      // Below one unit, so at most 3.6e12 and exact in a double.
      term += static_cast<std::uint64_t>(static_cast<double>(fraction) *
                                         (static_cast<double>(unit) / scale));
      if (term > kMagnitudeLimit) return std::nullopt;
    }
    // total never exceeds the limit, so the subtraction cannot wrap. Two terms of 2^63 would
    // otherwise add up to 0.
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
