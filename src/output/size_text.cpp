#include "output/size_text.h"

#include <charconv>
#include <limits>

namespace heftscan {

namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int64_t kGiB = std::int64_t{1} << 30;

std::string withUnit(double value, std::string_view unit) {
  std::string out;
  appendFixed2(out, value);
  out += ' ';
  out.append(unit);
  return out;
}

}  // namespace

void appendFixed2(std::string& out, double value) {
  // Room for every finite double: 309 integer digits, a sign, the point and
  // two decimals; to_chars then cannot fail.
  char buf[std::numeric_limits<double>::max_exponent10 + 8];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  (void)ec;
  out.append(buf, end);
}

std::string formatSize(std::int64_t sz) {
  // Scaling by a power of two is exact, so the only rounding is the decimal one.
  if (sz >= kGiB) return withUnit(static_cast<double>(sz) * 0x1p-30, "GB");
  if (sz >= kMiB) return withUnit(static_cast<double>(sz) * 0x1p-20, "MB");
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, sz / 1024);
  (void)ec;  // 32 bytes always hold an int64
  std::string out(buf, end);
  out += " KB";
  return out;
}

}  // namespace heftscan
