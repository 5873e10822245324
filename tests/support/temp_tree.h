#pragma once
// A scoped temporary directory, removed with everything in it when the
// object dies (even when the test failed), and helpers to build trees in it.

#include <cstdint>
#include <string>

namespace heftscan::testing {

class TempTree {
 public:
  TempTree();
  // Made in the folder `base` instead of the system's temporary folder.
  explicit TempTree(const std::string& base);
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
  // Creates below `rel` a chain of `levels` directories named `name`, each
  // level (and `rel` itself) holding one sparse file "f.bin" of `fileBytes`,
  // built below open descriptors so it may go past PATH_MAX; below the
  // deepest, `fan` directories "s<i>" of `fan` directories "t<j>" each, with
  // the same file. Returns the deepest chain directory's path.
  std::string chain(const std::string& rel, int levels, const std::string& name,
                    std::int64_t fileBytes, int fan = 0) const;

 private:
  std::string root_;
};

}  // namespace heftscan::testing
