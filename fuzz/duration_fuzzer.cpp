// Any text: parseDuration never crashes, and a sign in front behaves as a
// sign: "+x" reads as x, "-x" as its negation.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "common/duration.h"
#include "fuzz_check.h"

using heftscan::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto d = heftscan::parseDuration(text);
  if (text.empty() || text[0] == '+' || text[0] == '-') return 0;

  const auto plus = heftscan::parseDuration("+" + std::string(text));
  check(plus.has_value() == d.has_value(), "a leading '+' changes acceptance", text);
  if (d) check(*plus == *d, "a leading '+' changes the value", text);

  const auto minus = heftscan::parseDuration("-" + std::string(text));
  if (d) {
    check(minus.has_value(), "the negation of a valid duration is rejected", text);
    check(*minus == -*d, "a leading '-' does not negate", text);
  } else if (minus) {
    // Only the most negative duration has no positive counterpart.
    check(minus->count() == std::numeric_limits<std::int64_t>::min(),
          "a leading '-' makes an invalid text valid", text);
  }
  return 0;
}
