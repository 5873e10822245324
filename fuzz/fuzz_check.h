#pragma once
// Checks for the fuzz targets: a broken property prints what was seen and
// aborts, which libFuzzer records as a crash together with the input.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace heftscan::fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "property broken: %s\n", what);
  if (!detail.empty()) {
    std::fprintf(stderr, "  detail: \"%.*s\"\n", static_cast<int>(detail.size()), detail.data());
  }
  std::abort();
}

inline void check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

}  // namespace heftscan::fuzz
