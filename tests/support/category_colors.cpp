/*
 * Turns a category name back into its id by trying each id in turn, then asks the program's own
 * colour lookup.
 */
#include "support/category_colors.h"

#include "categories/categories.h"
#include "output/colors.h"
#include "output/report.h"

namespace heftscan::testing {

std::string_view getColorForCategory(std::string_view cat) {
  for (int id = 0; id < kCategoryCount; ++id) {
    const auto c = static_cast<CategoryId>(id);
    if (categoryName(c) == cat) return heftscan::getColorForCategory(c);
  }
  return kReset;
}

}  // namespace heftscan::testing
