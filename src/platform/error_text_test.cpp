/*
 * Checks that systemError keeps the code it is given and joins the call, a colon and the system's
 * message, with the full texts spelled out for three common codes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "common/result.h"
#include "platform/error_text.h"

namespace heftscan {
namespace {

TEST(SystemError, NamesTheCallThenGivesTheSystemText) {
  struct Case {
    int code;
    std::string want;
  } cases[] = {
      {ENOENT, "open /x: No such file or directory"},
      {EACCES, "open /x: Permission denied"},
      {ENOSPC, "open /x: No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const Error e = systemError("open /x", c.code);
    EXPECT_EQ(e.Code, c.code);
    EXPECT_EQ(e.Text, c.want);
  }
}

}  // namespace
}  // namespace heftscan
