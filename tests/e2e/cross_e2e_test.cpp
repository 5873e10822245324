// A cross build's program against the build machine's own (HEFTSCAN_HOST_BIN,
// from the same sources): on one tree with one history both must print the
// same report and save the same history, whatever the target's byte order,
// the signedness of its char, or its C and C++ libraries (musl and libc++). The tree holds every extension of the
// table in names shorter and longer than a machine word, directories of
// equal size whose report order is their listing order, and names that sort
// differently as signed and as unsigned bytes.

#include <cctype>
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "categories/categories.h"
#include "common/path.h"
#include "support/lookups.h"
#include "support/process.h"
#include "support/run_output.h"
#include "support/temp_tree.h"

namespace heftscan {
namespace {

using testing::joinClean;
using testing::ProcessResult;
using testing::runHeftscanBinary;
using testing::runProcess;
using testing::TempTree;
using testing::withHome;
using testing::withoutProgressLine;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Every other letter capital: neither the lower-case row nor its upper case.
std::string mixed(std::string s) {
  for (std::size_t i = 0; i < s.size(); i += 2)
    s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
  return s;
}

// Equal within each group, so that their report order is the walk's, which
// is the order of each listing. Bytes at and above 0x80 sort after ASCII;
// names of eight bytes and more differ before, at and after the eighth.
const std::vector<std::string> kSortNames = {
    "a",
    "B",
    "b",
    "Z",
    "zz",
    "0",
    "9-nine",
    "-",
    "_",
    "~tilde",
    "aa",
    "ab",
    "aaaaaaa",
    "aaaaaaaa",
    "aaaaaaab",
    "aaaaaaaaa",
    "aaaaaaaa\x01",
    "aaaaaaa\x7f",
    "aaaaaaa\x80",
    "aaaaaaa\xff",
    "aaaaaaaa\xc3\xa9",
    "\x80",
    "\xff",
    "\x7f",
    "\x01",
    "\xc3\xa9t\xc3\xa9",
    "\xe2\x82\xac-euro",
    "caf\xe9",
    "longer-than-a-word-1",
    "longer-than-a-word-10",
    "longer-than-a-word-2",
    "same-prefix-\x80",
    "same-prefix-A",
    "same-prefix-\xc3\x80",
};

// Names whose category comes from more than the table's rows.
const std::vector<std::string> kOddNames = {
    "Makefile",
    ".bashrc",
    "notes.",
    "movie.mp4 ",
    "data.sqlite4",
    "backup.tar.gz",
    "app.log.gz",
    "APP.LOG.BZ2",
    "db.sql.gz",
    "x.dump.gz",
    "\xc3\x89T\xc3\x89.JPG",
    "photo.\xc3\xa9",
    "a.\xff\xfe",
    ".db",
    "tab\tname.txt",
    "x.TXT\xc3\xa9",
    "long-name-before.JOURNAL",
    "s.Sqlite3",
};

struct Fixture {
  TempTree tree;
  std::string history;
};

// The tree, and a history of an earlier run over it: sizes that grew,
// shrank and stayed, a name written with escapes, a path that is gone, and
// a timestamp long past.
void build(Fixture& f) {
  const std::string root = cleanPath(f.tree.root());
  std::string entries;
  auto previous = [&entries](const std::string& jsonPath, long long size) {
    if (!entries.empty()) entries += ",";
    entries += "{\"path\":\"" + jsonPath + "\",\"size\":" + std::to_string(size) + "}";
  };
  for (std::size_t i = 0; i < kExtensionTable.size(); ++i) {
    const std::string ext(kExtensionTable[i].Ext);
    const std::string dir = "ext/" + std::to_string(i);
    // Shares of 1/7, 2/7 and 4/7 tell which of the three names went wrong.
    f.tree.file(dir + "/x" + ext, 100);
    f.tree.file(dir + "/a-longer-name" + upper(ext), 200);
    f.tree.file(dir + "/M" + mixed(ext), 400);
    if (i % 3 != 0) previous(joinClean(root, dir), i % 3 == 1 ? 350 : 1400);
  }
  for (std::size_t i = 0; i < kOddNames.size(); ++i)
    f.tree.file("odd/" + std::to_string(i) + "/" + kOddNames[i], 300 + static_cast<long long>(i));
  for (const std::string& name : kSortNames) {
    f.tree.file("sort/" + name + "/f.txt", 512);
    f.tree.dir("sort/" + name + "/empty");
  }
  previous(joinClean(root, "sort/\\u00e9t\\u00e9"), 256);
  previous(joinClean(root, "sort/\xe2\x82\xac-euro"), 512);
  previous(joinClean(root, "gone"), 4096);
  previous(root, 1);
  f.history = "{\"timestamp\":\"2020-02-29T23:59:58.5+01:00\",\"entries\":[" + entries + "]}\n";
}

// `out` without its progress line and the time since the last scan, which
// must end it.
std::string reportOf(const ProcessResult& r) {
  const std::regex last("\nTime since last scan: [0-9]+h[0-9]+m[0-9]+s\n$");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(r.Out, m, last)) << r.Out;
  const std::string cut =
      m.empty() ? r.Out : r.Out.substr(0, static_cast<std::size_t>(m.position(0)));
  return withoutProgressLine(cut).value_or("no progress line in: " + cut);
}

// The saved history without its timestamp line, the one thing that differs.
std::string withoutTimestamp(const std::string& db) {
  const std::size_t line = db.find('\n');
  const std::size_t next = line == std::string::npos ? line : db.find('\n', line + 1);
  if (next == std::string::npos || db.compare(line + 1, 15, "  \"timestamp\": ") != 0)
    return "no timestamp line in: " + db;
  return db.substr(0, line + 1) + db.substr(next + 1);
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(E2eCross, SameReportAndHistoryAsTheBuildMachine) {
  const char* host = std::getenv("HEFTSCAN_HOST_BIN");
  ASSERT_TRUE(host != nullptr && *host != 0) << "HEFTSCAN_HOST_BIN must name the build machine's "
                                                "heftscan (make test-arm64, test-s390x and test-musl set it)";
  Fixture f;
  build(f);
  TempTree hostHome, targetHome;
  hostHome.write(".heftscan/db.json", f.history);
  targetHome.write(".heftscan/db.json", f.history);
  const std::vector<std::string> args = {"-top", "1000", f.tree.root()};

  const ProcessResult want = runProcess(host, args, withHome(hostHome.root()));
  const ProcessResult got = runHeftscanBinary(args, withHome(targetHome.root()));
  ASSERT_EQ(want.ExitStatus, 0) << want.Err;
  ASSERT_EQ(got.ExitStatus, 0) << got.Err;
  EXPECT_EQ(got.Err, want.Err);

  const std::string report = reportOf(want);
  // Every directory has its row, and the history gave change texts: the
  // comparison below is of a whole report.
  const std::size_t dirs =
      1 + 3 + kExtensionTable.size() + kOddNames.size() + 2 * kSortNames.size();
  EXPECT_EQ(count(report, " -> File types: "), dirs) << report;
  EXPECT_EQ(count(report, " (+"), kExtensionTable.size() / 3 + 1) << report;
  EXPECT_EQ(count(report, " (-"), kExtensionTable.size() / 3 + 1) << report;
  EXPECT_EQ(reportOf(got), report);

  const std::string saved = withoutTimestamp(hostHome.read(".heftscan/db.json"));
  EXPECT_EQ(count(saved, "\"path\": "), dirs) << saved;
  EXPECT_EQ(withoutTimestamp(targetHome.read(".heftscan/db.json")), saved);
}

}  // namespace
}  // namespace heftscan
