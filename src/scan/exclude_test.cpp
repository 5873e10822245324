#include "scan/exclude.h"

#include <gtest/gtest.h>

#include "common/path.h"

namespace heftscan {
namespace {

TEST(IsExcluded, UserPrefixesAndBuiltInNames) {
  struct Case {
    std::string path;
    std::vector<std::string> excludes;
    bool want;
  } cases[] = {
      {"/data/a", {"/data/a"}, true},
      {"/data/a/x", {"/data/a"}, true},
      {"/data/archive", {"/data/a"}, true},   // a text prefix, not a path element
      {"/data/b", {"/data/a"}, false},
      {"/Data/a", {"/data/a"}, false},        // case-sensitive
      {"/anything", {""}, true},              // the empty exclude matches everything
      {"/x", {"/y", "/x"}, true},
      {"/srv/tmp", {}, true},
      {"/srv/TMP", {}, true},
      {"VAR", {}, true},
      {"/srv/var/", {}, true},                // trailing separator ignored
      {"/proc", {}, true},
      {"/dev", {}, true},
      {"/run", {}, true},
      {"/sys", {}, true},
      {"/srv/temp", {}, false},
      {"/srv/tmpx", {}, false},
      {"/tmp/x", {}, false},                  // only the last element counts
      {"/", {}, false},
      {".", {}, false},
      {"/srv/\xC4\xB0", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // As the walk asks: with the directory's own name.
    EXPECT_EQ(isExcludedAs(c.path, lastElement(c.path), c.excludes), c.want);
  }
}

}  // namespace
}  // namespace heftscan
