#include "platform/hints.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

namespace heftscan {
namespace {

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(KeepNewDescriptorsToThisThread, EveryThreadKeepsUsingItsFiles) {
  // As in a run: a thread started before the call keeps writing to a file
  // it opened, while this thread opens, writes and closes files of its own.
  const std::string dir = ::testing::TempDir();
  const std::string before = dir + "/hints-before.txt", after = dir + "/hints-after.txt";
  std::FILE* theirs = std::fopen(before.c_str(), "wb");
  ASSERT_NE(theirs, nullptr);
  std::promise<void> go;
  std::thread other([&, ready = go.get_future()]() mutable {
    ready.wait();
    std::fputs("written by the other thread", theirs);
    std::fclose(theirs);
  });
  keepNewDescriptorsToThisThread();
  std::FILE* mine = std::fopen(after.c_str(), "wb");
  ASSERT_NE(mine, nullptr);
  go.set_value();
  other.join();
  std::fputs("written by this thread", mine);
  EXPECT_EQ(std::fclose(mine), 0);
  EXPECT_EQ(contentsOf(before), "written by the other thread");
  EXPECT_EQ(contentsOf(after), "written by this thread");
  std::remove(before.c_str());
  std::remove(after.c_str());
}

}  // namespace
}  // namespace heftscan
