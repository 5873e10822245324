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
  if (!d.ok()) {
    check(!d.error().Text.empty(), "failure without a text", text);
  }
  if (text.empty() || text[0] == '+' || text[0] == '-') return 0;

  const auto plus = heftscan::parseDuration("+" + std::string(text));
  check(plus.ok() == d.ok(), "a leading '+' changes acceptance", text);
  if (d.ok()) check(plus.value() == d.value(), "a leading '+' changes the value", text);

  const auto minus = heftscan::parseDuration("-" + std::string(text));
  if (d.ok()) {
    check(minus.ok(), "the negation of a valid duration is rejected", text);
    check(minus.value() == -d.value(), "a leading '-' does not negate", text);
  } else if (minus.ok()) {
    // Only the most negative duration has no positive counterpart.
    check(minus.value().count() == std::numeric_limits<std::int64_t>::min(),
          "a leading '-' makes an invalid text valid", text);
  }
  return 0;
}
