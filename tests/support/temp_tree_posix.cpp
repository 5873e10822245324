#include "support/temp_tree.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace heftscan::testing {

namespace {

int removeOne(const char* p, const struct stat*, int, struct FTW*) {
  ::chmod(p, 0700);  // a test may have made it unreadable
  return ::remove(p) == 0 ? 0 : 0;
}

void mkdirs(const std::string& p) {
  std::string cur;
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    cur = p.substr(0, j);
    if (!cur.empty()) ::mkdir(cur.c_str(), 0755);
    i = j + 1;
  }
}

std::string parentOf(const std::string& p) {
  auto s = p.rfind('/');
  return s == std::string::npos ? std::string() : p.substr(0, s);
}

}  // namespace

TempTree::TempTree() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/heftscan-test-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  root_ = buf.data();
}

TempTree::~TempTree() {
  // Chmod parents first so the walk can enter them.
  ::chmod(root_.c_str(), 0700);
  ::nftw(root_.c_str(), removeOne, 64, FTW_DEPTH | FTW_PHYS);
}

std::string TempTree::path(const std::string& rel) const { return root_ + "/" + rel; }

void TempTree::dir(const std::string& rel) const { mkdirs(path(rel)); }

void TempTree::file(const std::string& rel, std::int64_t size) const {
  const std::string p = path(rel);
  mkdirs(parentOf(p));
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + p);
  std::string chunk(static_cast<std::size_t>(std::min<std::int64_t>(size, 1 << 16)), 'x');
  std::int64_t left = size;
  while (left > 0) {
    auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size())));
    if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) break;
    left -= static_cast<std::int64_t>(n);
  }
  ::close(fd);
}

void TempTree::write(const std::string& rel, const std::string& content) const {
  const std::string p = path(rel);
  mkdirs(parentOf(p));
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

std::string TempTree::read(const std::string& rel) const {
  std::ifstream in(path(rel), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace heftscan::testing
