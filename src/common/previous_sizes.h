#pragma once
// The seam between the history, which loads the previous run's sizes, and
// the report, which shows each directory's change against them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace heftscan {

class PreviousSizes {
 public:
  virtual ~PreviousSizes() = default;
  // The size the previous run recorded for the directory the scan recorded
  // as `path`, or nullopt when it has none.
  virtual std::optional<std::int64_t> find(std::string_view path) const = 0;
};

}  // namespace heftscan
