#pragma once
// Category colours looked up by the category's name, as tests write them;
// the program itself only ever has the id.

#include <string_view>

namespace heftscan::testing {

// The colour getColorForCategory gives the category named `cat`; kReset for
// "Other" and for any text that names no category.
std::string_view getColorForCategory(std::string_view cat);

}  // namespace heftscan::testing
