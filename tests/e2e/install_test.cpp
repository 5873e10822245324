// The man page, `cmake --install` and the Debian package, checked the way a
// user meets them: rendered by the system's tools, installed into a prefix,
// unpacked into a root, and the installed binary run.

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "categories/categories.h"
#include "common/version.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace heftscan {
namespace {

namespace fs = std::filesystem;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::runProcess;
using testing::TempTree;

const std::string kSourceDir = HEFTSCAN_SOURCE_DIR;
const std::string kBuildDir = HEFTSCAN_BUILD_DIR;
const std::string kManPage = kSourceDir + "/doc/heftscan.1";

std::optional<std::string> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path && *path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Runs a tool found in PATH (or given by path); a missing tool is a failure
// of its own, since .ci/deps installs every one of them.
ProcessResult runTool(const std::string& name, const std::vector<std::string>& args,
                      ProcessOptions options = {}) {
  const auto program = name.find('/') == std::string::npos ? findProgram(name) : name;
  if (!program) {
    ADD_FAILURE() << name << " not found in PATH (./.ci/deps installs it)";
    return {};
  }
  // Settings of an outer make or install must not leak into the tools.
  for (const char* var : {"DESTDIR", "MAKEFLAGS", "MFLAGS", "MAKELEVEL"})
    options.Env.emplace(var, std::nullopt);
  return runProcess(*program, args, options);
}

std::string describe(const ProcessResult& r) {
  return "status " + std::to_string(r.ExitStatus) + (r.TimedOut ? " (timed out)" : "") +
         "\nstdout:\n" + r.Out + "\nstderr:\n" + r.Err;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool isExecutableFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

const std::string kVersionLine = std::string("heftscan version: ") + kVersion + "\n";

TEST(ManPage, RendersWithoutWarnings) {
  const auto groff = runTool("groff", {"-man", "-Tutf8", "-ww", "-z", kManPage});
  EXPECT_EQ(groff.ExitStatus, 0) << describe(groff);
  EXPECT_EQ(groff.Err, "");

  // man picks the output device from the locale: UTF-8 and plain ASCII.
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    ProcessOptions o;
    o.Env["LC_ALL"] = locale;
    o.Env["MANWIDTH"] = "80";
    o.Env["MANPAGER"] = "cat";
    o.Env["PAGER"] = "cat";
    const auto man = runTool("man", {"--warnings=w", "-l", kManPage}, o);
    EXPECT_EQ(man.ExitStatus, 0) << describe(man);
    EXPECT_EQ(man.Err, "");
    EXPECT_NE(man.Out.find("EXIT STATUS"), std::string::npos) << man.Out;
  }
}

TEST(ManPage, TitleNamesTheBuiltVersion) {
  const std::string page = readWhole(kManPage);
  const auto th = page.find("\n.TH ");
  ASSERT_NE(th, std::string::npos);
  const std::string title = page.substr(th + 1, page.find('\n', th + 1) - th - 1);
  EXPECT_NE(title.find(std::string("\"heftscan ") + kVersion + "\""), std::string::npos) << title;
}

// The CATEGORIES section holds ".TP", ".B <category>", then the extensions on
// text lines, each starting with "\&".
std::map<std::string, std::string> manPageExtensions() {
  std::istringstream in(readWhole(kManPage));
  std::map<std::string, std::string> found;
  bool inSection = false;
  std::string category;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SH ", 0) == 0) {
      inSection = line == ".SH CATEGORIES";
      continue;
    }
    if (!inSection) continue;
    if (line.rfind(".B ", 0) == 0) {
      category = line.substr(3);
      if (category.size() >= 2 && category.front() == '"')
        category = category.substr(1, category.size() - 2);
      for (std::size_t p; (p = category.find("\\-")) != std::string::npos;) category.erase(p, 1);
    } else if (line.rfind("\\&.", 0) == 0) {
      std::istringstream words(line.substr(2));
      for (std::string ext; words >> ext;) {
        EXPECT_TRUE(found.emplace(ext, category).second) << ext << " listed twice";
      }
    }
  }
  return found;
}

TEST(ManPage, CategoryTableMatchesTheProgram) {
  const auto listed = manPageExtensions();
  std::set<std::string> singleListed;
  for (const auto& [ext, cat] : listed) {
    SCOPED_TRACE(ext);
    // Upper case as well: the page promises matching without regard to case.
    std::string upper = ext;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(categoryName(classifyExtension("name" + ext)), cat);
    EXPECT_EQ(categoryName(classifyExtension("NAME" + upper)), cat);
    if (ext.find('.', 1) == std::string::npos) singleListed.insert(ext);
  }
  std::set<std::string> inProgram;
  for (const auto& row : kExtensionTable) inProgram.emplace(row.Ext);
  EXPECT_EQ(singleListed, inProgram);
  for (const char* twoPart : {".log.gz", ".log.bz2", ".sql.gz", ".dump.gz"}) {
    EXPECT_EQ(listed.count(twoPart), 1u) << twoPart << " missing from the page";
  }
}

TEST(Install, PrefixGetsBinaryAndManPage) {
  TempTree prefix;
  const auto install = runTool(HEFTSCAN_CMAKE, {"--install", kBuildDir, "--prefix", prefix.root()});
  ASSERT_EQ(install.ExitStatus, 0) << describe(install);

  const std::string bin = prefix.path("bin/heftscan");
  const std::string man = prefix.path("share/man/man1/heftscan.1");
  ASSERT_TRUE(isExecutableFile(bin)) << bin;
  EXPECT_EQ(readWhole(man), readWhole(kManPage));

  const auto version = runProcess(bin, {"-version"});
  EXPECT_EQ(version.ExitStatus, 0) << describe(version);
  EXPECT_EQ(version.Out, kVersionLine);
  EXPECT_EQ(version.Err, "");

  // `make uninstall` removes exactly what the manifest lists.
  std::set<std::string> manifest;
  std::istringstream lines(readWhole(kBuildDir + "/install_manifest.txt"));
  for (std::string line; std::getline(lines, line);) manifest.insert(line);
  EXPECT_EQ(manifest.count(bin), 1u);
  EXPECT_EQ(manifest.count(man), 1u);
}

// Drives the Makefile as a user would, with a build tree of its own, so the
// package matches what `make package` ships rather than this test build.
// Takes about a minute on two cores.
TEST(Package, MakePackageShipsARunnableDebAndKeepsTheInstall) {
  TempTree work;
  const std::string prefix = work.path("prefix");
  const std::string out = work.path("out");
  ProcessOptions slow;
  slow.Timeout = std::chrono::minutes(20);
  slow.Env["CXX"] = HEFTSCAN_CXX;
  const std::vector<std::string> make = {"-C", kSourceDir, "BUILD=" + work.path("build"), "JOBS=2"};
  auto withMake = [&make](std::vector<std::string> args) {
    args.insert(args.begin(), make.begin(), make.end());
    return args;
  };

  const auto install = runTool("make", withMake({"install", "PREFIX=" + prefix}), slow);
  ASSERT_EQ(install.ExitStatus, 0) << describe(install);
  const auto installed = runProcess(prefix + "/bin/heftscan", {"-version"});
  EXPECT_EQ(installed.Out, kVersionLine) << describe(installed);

  const auto pack = runTool("make", withMake({"package", "PACKAGE_DIR=" + out}), slow);
  ASSERT_EQ(pack.ExitStatus, 0) << describe(pack);
  std::vector<std::string> debs;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(out, ec))
    if (entry.path().extension() == ".deb") debs.push_back(entry.path().string());
  ASSERT_EQ(debs.size(), 1u) << pack.Out;
  const std::string& deb = debs.front();

  const auto fields = runTool("dpkg-deb", {"-f", deb, "Package", "Version", "Depends"});
  ASSERT_EQ(fields.ExitStatus, 0) << describe(fields);
  EXPECT_NE(fields.Out.find("Package: heftscan\n"), std::string::npos) << fields.Out;
  EXPECT_NE(fields.Out.find(std::string("Version: ") + kVersion + "\n"), std::string::npos)
      << fields.Out;
  EXPECT_NE(fields.Out.find("libc6"), std::string::npos) << fields.Out;
  EXPECT_NE(fields.Out.find("libstdc++6"), std::string::npos) << fields.Out;

  const std::string root = work.path("root");
  const auto unpack = runTool("dpkg", {"-x", deb, root});
  ASSERT_EQ(unpack.ExitStatus, 0) << describe(unpack);
  const std::string bin = root + "/usr/bin/heftscan";
  ASSERT_TRUE(isExecutableFile(bin)) << bin;
  EXPECT_EQ(readWhole(root + "/usr/share/man/man1/heftscan.1"), readWhole(kManPage));
  const auto version = runProcess(bin, {"-version"});
  EXPECT_EQ(version.ExitStatus, 0) << describe(version);
  EXPECT_EQ(version.Out, kVersionLine);
  EXPECT_EQ(version.Err, "");

  // Packaging must leave the manifest of the install above, not the package's
  // /usr paths, for `make uninstall` to remove.
  const auto uninstall = runTool("make", withMake({"uninstall"}), slow);
  ASSERT_EQ(uninstall.ExitStatus, 0) << describe(uninstall);
  EXPECT_NE(uninstall.Out.find(prefix + "/bin/heftscan"), std::string::npos) << uninstall.Out;
  EXPECT_EQ(uninstall.Out.find("/usr/"), std::string::npos) << uninstall.Out;
  EXPECT_FALSE(fs::exists(prefix + "/bin/heftscan", ec));
  EXPECT_FALSE(fs::exists(prefix + "/share/man/man1/heftscan.1", ec));
}

}  // namespace
}  // namespace heftscan
