// The man page, `cmake --install` and the Debian package, checked the way a
// user meets them: rendered by the system's tools, installed into a prefix,
// unpacked into a root, and the installed binary run.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "categories/categories.h"
#include "common/version.h"
#include "e2e/tools.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace heftscan {
namespace {

namespace fs = std::filesystem;
using testing::describe;
using testing::findProgram;
using testing::isExecutableFile;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::readWhole;
using testing::runProcess;
using testing::runTool;
using testing::TempTree;

const std::string kSourceDir = HEFTSCAN_SOURCE_DIR;
const std::string kBuildDir = HEFTSCAN_BUILD_DIR;
const std::string kManPage = kSourceDir + "/doc/heftscan.1";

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

// What every installed tree holds, relative to its prefix: `make install`,
// the .deb's /usr and the Linux archive's top folder.
const std::vector<std::pair<std::string, std::string>> kInstalledFiles = {
    {"share/man/man1/heftscan.1", "doc/heftscan.1"},
    {"share/bash-completion/completions/heftscan", "completions/heftscan.bash"},
    {"share/zsh/site-functions/_heftscan", "completions/_heftscan"},
    {"share/fish/vendor_completions.d/heftscan.fish", "completions/heftscan.fish"},
};

// The installed binary runs (through `emulator` when it is for another
// machine) and names the built version; every other file is the source's
// own, byte for byte.
void expectInstalledTree(const std::string& prefix,
                         const std::optional<std::string>& emulator = std::nullopt) {
  const std::string bin = prefix + "/bin/heftscan";
  ASSERT_TRUE(isExecutableFile(bin)) << bin;
  const auto version =
      emulator ? runProcess(*emulator, {bin, "-version"}) : runProcess(bin, {"-version"});
  EXPECT_EQ(version.ExitStatus, 0) << describe(version);
  EXPECT_EQ(version.Out, kVersionLine);
  EXPECT_EQ(version.Err, "");
  for (const auto& [installed, source] : kInstalledFiles) {
    SCOPED_TRACE(installed);
    const std::string path = prefix + "/" + installed;
    ASSERT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_EQ(readWhole(path), readWhole(kSourceDir + "/" + source));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << path;
  }
}

std::set<std::string> manifestOf(const std::string& buildDir) {
  std::set<std::string> manifest;
  std::istringstream lines(readWhole(buildDir + "/install_manifest.txt"));
  for (std::string line; std::getline(lines, line);) manifest.insert(line);
  return manifest;
}

TEST(Install, PrefixGetsBinaryManPageAndCompletions) {
  TempTree prefix;
  const auto install = runTool(HEFTSCAN_CMAKE, {"--install", kBuildDir, "--prefix", prefix.root()});
  ASSERT_EQ(install.ExitStatus, 0) << describe(install);
  expectInstalledTree(prefix.root());

  // `make uninstall` removes exactly what the manifest lists.
  std::set<std::string> expected = {prefix.path("bin/heftscan")};
  for (const auto& file : kInstalledFiles) expected.insert(prefix.path(file.first));
  EXPECT_EQ(manifestOf(kBuildDir), expected);
}

// No program interpreter and no dynamic section: nothing for a loader to find.
void expectStaticallyLinked(const std::string& bin) {
  const auto headers = runTool("readelf", {"--program-headers", "--wide", bin});
  ASSERT_EQ(headers.ExitStatus, 0) << describe(headers);
  EXPECT_NE(headers.Out.find("LOAD"), std::string::npos) << headers.Out;
  EXPECT_EQ(headers.Out.find("INTERP"), std::string::npos) << headers.Out;
  EXPECT_EQ(headers.Out.find("DYNAMIC"), std::string::npos) << headers.Out;
}

// A root holding the binary and a small tree, and nothing else: no loader,
// no libc, no /etc, no /dev. The binary answers -version and scans. A binary
// for another machine runs through `emulator`, a static qemu-user copied in
// beside it.
void expectRunsInEmptyChroot(const std::string& bin,
                             const std::optional<std::string>& emulator = testing::testEmulator()) {
  TempTree root;
  std::error_code ec;
  ASSERT_TRUE(fs::copy_file(bin, root.path("heftscan"), ec)) << ec.message();
  std::vector<std::string> program = {root.root(), "/heftscan"};
  if (emulator) {
    ASSERT_TRUE(fs::copy_file(*emulator, root.path("emulator"), ec))
        << *emulator << ": " << ec.message();
    program.insert(program.begin() + 1, "/emulator");
  }
  auto withArgs = [&program](std::vector<std::string> args) {
    args.insert(args.begin(), program.begin(), program.end());
    return args;
  };
  root.file("data/app.log", 3000);
  root.file("data/src/main.c", 100);
  const auto chroot = findProgram("chroot") ? *findProgram("chroot") : "/usr/sbin/chroot";

  const auto version = runTool(chroot, withArgs({"-version"}));
  EXPECT_EQ(version.ExitStatus, 0) << describe(version);
  EXPECT_EQ(version.Out, kVersionLine);
  EXPECT_EQ(version.Err, "");

  ProcessOptions noHome;
  noHome.Env["HOME"] = std::nullopt;
  const auto scan = runTool(chroot, withArgs({"-top", "2", "/data"}), noHome);
  EXPECT_EQ(scan.ExitStatus, 0) << describe(scan);
  EXPECT_NE(scan.Out.find("Top 2 largest directories in '/data':"), std::string::npos)
      << describe(scan);
  EXPECT_EQ(scan.Err, "");
  // Without HOME the history goes to the working directory, "/" in the chroot.
  const std::string history = readWhole(root.path("heftscan-db.json"));
  EXPECT_NE(history.find("\"path\": \"/data/src\""), std::string::npos) << history;
}

TEST(StaticBinary, NeedsNoSharedLibrary) { expectStaticallyLinked(HEFTSCAN_STATIC_BIN); }

TEST(StaticBinary, RunsInAnEmptyChroot) {
  if (::geteuid() != 0) GTEST_SKIP() << "chroot needs root; run the tests as root to check this";
  expectRunsInEmptyChroot(HEFTSCAN_STATIC_BIN);
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::set<std::string> lineSet(const std::string& text) {
  std::set<std::string> found;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) found.insert(l);
  return found;
}

void expectDebianPackage(const std::string& deb, const std::string& work) {
  const auto fields = runTool("dpkg-deb", {"-f", deb, "Package", "Version", "Depends"});
  ASSERT_EQ(fields.ExitStatus, 0) << describe(fields);
  EXPECT_NE(fields.Out.find("Package: heftscan\n"), std::string::npos) << fields.Out;
  EXPECT_NE(fields.Out.find(std::string("Version: ") + kVersion + "\n"), std::string::npos)
      << fields.Out;
  EXPECT_NE(fields.Out.find("libc6"), std::string::npos) << fields.Out;
  EXPECT_NE(fields.Out.find("libstdc++6"), std::string::npos) << fields.Out;

  const std::string root = work + "/deb-root";
  const auto unpack = runTool("dpkg", {"-x", deb, root});
  ASSERT_EQ(unpack.ExitStatus, 0) << describe(unpack);
  expectInstalledTree(root + "/usr");
}

// readelf names `machine` as the binary's ("AArch64").
void expectMachine(const std::string& bin, const std::string& machine) {
  const auto header = runTool("readelf", {"--file-header", "--wide", bin});
  ASSERT_EQ(header.ExitStatus, 0) << describe(header);
  EXPECT_TRUE(std::regex_search(header.Out, std::regex("\n *Machine: *" + machine + "\n")))
      << header.Out;
}

// The archive's entries, exactly: an install tree under one top folder, with
// a static binary for `arch` that runs in an empty root (through `emulator`
// when the build machine is another).
void expectLinuxArchive(const std::string& archive, const std::string& work,
                        const std::string& arch, const std::string& machine,
                        const std::optional<std::string>& emulator) {
  const std::string top = std::string("heftscan-") + kVersion + "-linux-" + arch;
  const auto list = runTool("tar", {"-tzf", archive});
  ASSERT_EQ(list.ExitStatus, 0) << describe(list);
  std::set<std::string> expected = {top + "/bin/heftscan",
                                    top + "/share/doc/heftscan/README.md"};
  for (const auto& file : kInstalledFiles) expected.insert(top + "/" + file.first);
  for (const auto& path : std::set<std::string>(expected))
    for (auto p = path.rfind('/'); p != std::string::npos; p = path.rfind('/', p - 1)) {
      expected.insert(path.substr(0, p + 1));
      if (p == 0) break;
    }
  EXPECT_EQ(lineSet(list.Out), expected);

  const std::string unpacked = work + "/linux-" + arch;
  fs::create_directories(unpacked);
  const auto unpack = runTool("tar", {"-xzf", archive, "-C", unpacked});
  ASSERT_EQ(unpack.ExitStatus, 0) << describe(unpack);
  const std::string prefix = unpacked + "/" + top;
  expectInstalledTree(prefix, emulator);
  EXPECT_EQ(readWhole(prefix + "/share/doc/heftscan/README.md"),
            readWhole(kSourceDir + "/README.md"));
  expectStaticallyLinked(prefix + "/bin/heftscan");
  expectMachine(prefix + "/bin/heftscan", machine);
  if (::geteuid() == 0) {
    SCOPED_TRACE("archive's binary in a chroot");
    expectRunsInEmptyChroot(prefix + "/bin/heftscan", emulator);
  }
}

void expectWindowsArchive(const std::string& archive, const std::string& exe,
                          const std::string& work) {
  const std::string top = std::string("heftscan-") + kVersion + "-windows-x86_64";
  const auto list = runTool("unzip", {"-Z1", archive});
  ASSERT_EQ(list.ExitStatus, 0) << describe(list);
  EXPECT_EQ(lineSet(list.Out),
            (std::set<std::string>{top + "/", top + "/heftscan.exe", top + "/README.md"}));
  const std::string unpacked = work + "/windows";
  const auto unpack = runTool("unzip", {"-q", archive, "-d", unpacked});
  ASSERT_EQ(unpack.ExitStatus, 0) << describe(unpack);
  EXPECT_EQ(readWhole(unpacked + "/" + top + "/heftscan.exe"), readWhole(exe));
  EXPECT_EQ(readWhole(unpacked + "/" + top + "/README.md"), readWhole(kSourceDir + "/README.md"));
}

// Drives the Makefile as a user would, with a build tree of its own, so the
// package and the archives match what `make package` and `make dist` ship
// rather than this test build. Takes a few minutes on two cores.
TEST(Release, MakeInstallPackageAndDistShipEveryArtefact) {
  if (testing::testEmulator())
    GTEST_SKIP() << "drives make for the build machine, with its own compiler: "
                    "the native tests check it";
  // The aarch64 archive's binary runs under it.
  const std::optional<std::string> qemuArm64 = findProgram("qemu-aarch64-static");
  HEFTSCAN_REQUIRE_TOOL(qemuArm64, "qemu-aarch64-static");
  TempTree work;
  const std::string build = work.path("build");
  const std::string prefix = work.path("prefix");
  const std::string out = work.path("out");
  ProcessOptions slow;
  slow.Timeout = std::chrono::minutes(30);
  slow.Env["CXX"] = HEFTSCAN_CXX;
  const std::vector<std::string> make = {"-C", kSourceDir, "BUILD=" + build, "JOBS=2"};
  auto withMake = [&make](std::vector<std::string> args) {
    args.insert(args.begin(), make.begin(), make.end());
    return args;
  };

  const auto install = runTool("make", withMake({"install", "PREFIX=" + prefix}), slow);
  ASSERT_EQ(install.ExitStatus, 0) << describe(install);
  {
    SCOPED_TRACE("make install");
    expectInstalledTree(prefix);
  }

  const auto pack = runTool("make", withMake({"package", "PACKAGE_DIR=" + out}), slow);
  ASSERT_EQ(pack.ExitStatus, 0) << describe(pack);
  std::vector<std::string> debs;
  for (const auto& name : filesIn(out))
    if (fs::path(name).extension() == ".deb") debs.push_back(name);
  ASSERT_EQ(debs.size(), 1u) << pack.Out;
  const std::string& deb = debs.front();
  EXPECT_EQ(deb.rfind(std::string("heftscan_") + kVersion + "_", 0), 0u) << deb;
  {
    SCOPED_TRACE("make package");
    expectDebianPackage(out + "/" + deb, work.root());
  }

  const auto dist = runTool("make", withMake({"dist"}), slow);
  ASSERT_EQ(dist.ExitStatus, 0) << describe(dist);
  const std::string distDir = build + "/dist";
  const std::string linux = std::string("heftscan-") + kVersion + "-linux-x86_64.tar.gz";
  const std::string arm64 = std::string("heftscan-") + kVersion + "-linux-aarch64.tar.gz";
  const std::string zip = std::string("heftscan-") + kVersion + "-windows-x86_64.zip";
  const std::vector<std::string> archives = {linux, arm64, zip};
  std::vector<std::string> expected = archives;
  expected.emplace_back("SHA256SUMS");
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(filesIn(distDir), expected) << dist.Out;
  {
    SCOPED_TRACE("make dist: SHA256SUMS");
    const auto check = runTool(
        "bash", {"-c", "cd \"$1\" && sha256sum --check --strict SHA256SUMS", "bash", distDir});
    EXPECT_EQ(check.ExitStatus, 0) << describe(check);
    std::set<std::string> ok;
    for (const auto& a : archives) ok.insert(a + ": OK");
    EXPECT_EQ(lineSet(check.Out), ok);
  }
  {
    SCOPED_TRACE("make dist: " + linux);
    expectLinuxArchive(distDir + "/" + linux, work.root(), "x86_64",
                       "Advanced Micro Devices X86-64", std::nullopt);
  }
  {
    SCOPED_TRACE("make dist: " + arm64);
    expectLinuxArchive(distDir + "/" + arm64, work.root(), "aarch64", "AArch64", qemuArm64);
  }
  {
    SCOPED_TRACE("make dist: " + zip);
    expectWindowsArchive(distDir + "/" + zip, build + "/windows/heftscan.exe", work.root());
  }

  // Packaging must leave the manifest of the install above, not the package's
  // /usr paths, for `make uninstall` to remove.
  const auto uninstall = runTool("make", withMake({"uninstall"}), slow);
  ASSERT_EQ(uninstall.ExitStatus, 0) << describe(uninstall);
  EXPECT_NE(uninstall.Out.find(prefix + "/bin/heftscan"), std::string::npos) << uninstall.Out;
  EXPECT_EQ(uninstall.Out.find("/usr/"), std::string::npos) << uninstall.Out;
  std::error_code ec;
  EXPECT_FALSE(fs::exists(prefix + "/bin/heftscan", ec));
  for (const auto& file : kInstalledFiles)
    EXPECT_FALSE(fs::exists(prefix + "/" + file.first, ec)) << file.first;
}

}  // namespace
}  // namespace heftscan
