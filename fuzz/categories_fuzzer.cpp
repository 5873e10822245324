// Any file name: classifyExtension never crashes, returns a known category,
// ignores ASCII letter case, and looks only at what follows the last dot
// (with the two-part suffixes, the last two dots).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "categories/categories.h"
#include "fuzz_check.h"

using heftscan::fuzz::check;

namespace {

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const heftscan::CategoryId cat = heftscan::classifyExtension(name);
  check(cat < heftscan::kCategoryCount, "category out of range", name);
  check(!heftscan::categoryName(cat).empty(), "category without a name", name);

  check(heftscan::classifyExtension(asciiUpper(name)) == cat, "letter case changes the category",
        name);

  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    check(cat == heftscan::kOther, "a name without a dot is not Other", name);
    return 0;
  }
  // Everything before the second-to-last dot is irrelevant.
  const std::size_t dot2 = dot == 0 ? std::string_view::npos : name.rfind('.', dot - 1);
  if (dot2 != std::string_view::npos) {
    const std::string_view tail = name.substr(dot2);
    check(heftscan::classifyExtension(tail) == cat, "text before the last two dots counts",
          name);
    check(heftscan::classifyExtension("x/y" + std::string(tail)) == cat,
          "a directory part changes the category", name);
  }
  return 0;
}
