#include "output/size_text.h"

#include <charconv>
#include <cstdio>
#include <system_error>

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
  char buf[64];
#if defined(__cpp_lib_to_chars)
  // Shortest-path exact conversion; printf is several times slower and the
  // report formats a few numbers per row.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  if (ec == std::errc{}) {
    out.append(buf, end);
    return;
  }
#endif
  const int n = std::snprintf(buf, sizeof buf, "%.2f", value);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof buf) {
    out.append(buf, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), "%.2f", value);
  big.resize(static_cast<std::size_t>(n));
  out += big;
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
