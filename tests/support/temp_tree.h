#pragma once
// A scoped temporary directory, removed with everything in it when the
// object dies (even when the test failed), and helpers to build trees in it.

#include <cstdint>
#include <string>

namespace heftscan::testing {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  // root() joined with `rel`, whose '/' stands for the platform's separator.
  std::string path(const std::string& rel) const;
  // Creates the directory `rel` and its parents.
  void dir(const std::string& rel) const;
  // Creates the file `rel` (and its parents) holding `size` bytes ('x').
  void file(const std::string& rel, std::int64_t size = 0) const;
  // Creates the file `rel` with exactly `content`.
  void write(const std::string& rel, const std::string& content) const;
  std::string read(const std::string& rel) const;

 private:
  std::string root_;
};

}  // namespace heftscan::testing
