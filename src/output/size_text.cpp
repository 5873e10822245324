#include "output/size_text.h"

#include <charconv>
#include <limits>

namespace heftscan {

namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int64_t kGiB = std::int64_t{1} << 30;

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
  if (sz < kMiB) return std::to_string(sz / 1024) + " KB";
  std::string out;
  appendFixed2(out, static_cast<double>(sz) * (sz >= kGiB ? 0x1p-30 : 0x1p-20));
  out += sz >= kGiB ? " GB" : " MB";
  return out;
}

}  // namespace heftscan
