// The man page, `cmake --install`, the Debian package and the release
// archives, checked the way a user meets them: rendered by the system's tools,
// installed into a prefix, unpacked into a root, the installed binary run, and
// the package put before Debian's own checker.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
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

// These constants are built from one another, so their order matters: kManPage needs kSourceDir to
// be initialised before it.
const std::string kSourceDir = HEFTSCAN_SOURCE_DIR;
const std::string kBuildDir = HEFTSCAN_BUILD_DIR;
const std::string kManPage = kSourceDir + "/doc/heftscan.1";

const std::string kVersionLine = std::string("heftscan version: ") + kVersion + "\n";
const std::string kMingwStrip = "x86_64-w64-mingw32-strip";

TEST(ManPage, RendersWithoutWarnings) {
  HEFTSCAN_REQUIRE_TOOL(findProgram("groff"), "groff");
  HEFTSCAN_REQUIRE_TOOL(findProgram("man"), "man (man-db)");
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
  // The leading newline ties .TH to the start of a line; th + 1 then skips that newline, and the
  // title runs to the end of its line.
  const auto th = page.find("\n.TH ");
  ASSERT_NE(th, std::string::npos);
  const std::string title = page.substr(th + 1, page.find('\n', th + 1) - th - 1);
  // The closing quote is part of the search, so a version 1.2 would not be found in a title that
  // says 1.20.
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
    // Each section heading sets the flag anew, so the heading after CATEGORIES ends the section.
    if (line.rfind(".SH ", 0) == 0) {
      inSection = line == ".SH CATEGORIES";
      continue;
    }
    if (!inSection) continue;
    if (line.rfind(".B ", 0) == 0) {
      category = line.substr(3);
      // Drops the quotes that roff needs around a name with spaces.
      if (category.size() >= 2 && category.front() == '"')
        category = category.substr(1, category.size() - 2);
      // Roff writes a hyphen as "\-". Each pass erases one such backslash, so "a\-b" becomes
      // "a-b", and the loop ends when none is left.
      for (std::size_t p; (p = category.find("\\-")) != std::string::npos;) category.erase(p, 1);
    } else if (line.rfind("\\&.", 0) == 0) {
      // Skips the two characters of "\&" but keeps the dot: "\&.gz .xz" gives ".gz" and ".xz",
      // both filed under the last category seen.
      std::istringstream words(line.substr(2));
      for (std::string ext; words >> ext;) {
        // emplace does not overwrite, so a repeated extension fails here and keeps its first
        // category.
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
    // toupper is undefined for negative values, which a plain char can hold, hence the cast.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(categoryName(classifyExtension("name" + ext)), cat);
    EXPECT_EQ(categoryName(classifyExtension("NAME" + upper)), cat);
    // The search starts after the leading dot: ".gz" counts as single, ".log.gz" does not.
    if (ext.find('.', 1) == std::string::npos) singleListed.insert(ext);
  }
  // The loop above checks page against program; this comparison also catches an extension that is
  // in the table but not on the page. Two-part ones are not compared with the table and get their
  // own check below.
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

// The binary runs (through `emulator` when it is for another machine) and
// names the built version.
void expectBinaryRuns(const std::string& bin, const std::optional<std::string>& emulator = std::nullopt) {
  ASSERT_TRUE(isExecutableFile(bin)) << bin;
  const auto version = emulator ? runProcess(*emulator, {bin, "-version"}) : runProcess(bin, {"-version"});
  EXPECT_EQ(version.ExitStatus, 0) << describe(version);
  EXPECT_EQ(version.Out, kVersionLine);
  EXPECT_EQ(version.Err, "");
}

void expectMode644(const std::string& path) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
  EXPECT_EQ(st.st_mode & 0777, 0644u) << path;
}

// The installed binary runs and names the built version; every other file is
// the source's own, byte for byte.
void expectInstalledTree(const std::string& prefix, const std::optional<std::string>& emulator = std::nullopt) {
  expectBinaryRuns(prefix + "/bin/heftscan", emulator);
  for (const auto& [installed, source] : kInstalledFiles) {
    SCOPED_TRACE(installed);
    const std::string path = prefix + "/" + installed;
    ASSERT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_EQ(readWhole(path), readWhole(kSourceDir + "/" + source));
    expectMode644(path);
  }
}

// No symbol table and no debugging sections left.
void expectStrippedElf(const std::string& bin) {
  const auto sections = runTool("readelf", {"--section-headers", "--wide", bin});
  ASSERT_EQ(sections.ExitStatus, 0) << describe(sections);
  EXPECT_NE(sections.Out.find(".text"), std::string::npos) << sections.Out;
  EXPECT_EQ(sections.Out.find(".symtab"), std::string::npos) << sections.Out;
  EXPECT_EQ(sections.Out.find(".debug"), std::string::npos) << sections.Out;
}

// CMake writes one installed path per line. A missing manifest reads as "" and gives an empty set.
std::set<std::string> manifestOf(const std::string& buildDir) {
  std::set<std::string> manifest;
  std::istringstream lines(readWhole(buildDir + "/install_manifest.txt"));
  for (std::string line; std::getline(lines, line);) manifest.insert(line);
  return manifest;
}

TEST(Install, PrefixGetsBinaryManPageAndCompletions) {
  TempTree prefix;
  // Installing rewrites the manifest in the build tree, so it must be read after this step to
  // describe this prefix.
  const auto install = runTool(HEFTSCAN_CMAKE, {"--install", kBuildDir, "--prefix", prefix.root()});
  ASSERT_EQ(install.ExitStatus, 0) << describe(install);
  expectInstalledTree(prefix.root());

  // `make uninstall` removes exactly what the manifest lists.
  std::set<std::string> expected = {prefix.path("bin/heftscan")};
  for (const auto& file : kInstalledFiles) expected.insert(prefix.path(file.first));
  // The sets must be equal, so a file installed beyond the list fails as much as a missing one.
  EXPECT_EQ(manifestOf(kBuildDir), expected);
}

// No program interpreter and no dynamic section: nothing for a loader to find.
void expectStaticallyLinked(const std::string& bin) {
  const auto headers = runTool("readelf", {"--program-headers", "--wide", bin});
  ASSERT_EQ(headers.ExitStatus, 0) << describe(headers);
  // Shows that readelf did print the headers; otherwise the two searches for absent words would
  // pass on empty output.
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
    ASSERT_TRUE(fs::copy_file(*emulator, root.path("emulator"), ec)) << *emulator << ": " << ec.message();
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

// Directory order is unspecified, so the names are sorted to compare with a sorted list. A
// directory that can't be opened gives an empty list.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Order, repeats and blank lines are lost on purpose: callers compare which lines occur, not how a
// tool arranges them.
std::set<std::string> lineSet(const std::string& text) {
  std::set<std::string> found;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) found.insert(l);
  return found;
}

// Every regular file under `root`, relative to it.
std::set<std::string> filesUnder(const std::string& root) {
  std::set<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(root, ec))
    if (entry.is_regular_file(ec)) found.insert(fs::relative(entry.path(), root, ec).string());
  return found;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// As `gzip -9n` writes it: the best compression, and neither the file's name
// nor its time in the header, so that the same input packs the same.
void expectGzip9n(const std::string& path) {
  const std::string bytes = readWhole(path);
  ASSERT_GE(bytes.size(), 10u) << path;
  EXPECT_EQ(bytes.substr(0, 3), std::string("\x1f\x8b\x08", 3)) << path;
  EXPECT_EQ(bytes[3] & 0x08, 0) << path << ": the file name is stored";
  EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << path << ": a time is stored";
  EXPECT_EQ(bytes[8], 2) << path << ": not packed at the best compression";
}

std::string gunzip(const std::string& path) {
  const auto r = runTool("gzip", {"-dc", path});
  EXPECT_EQ(r.ExitStatus, 0) << describe(r);
  return r.Out;
}

// "2027-01-01 06:43:03": a time in seconds, in UTC.
std::string utcTime(long long seconds, const char* format = "%Y-%m-%d %H:%M:%S") {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, format, &tm));
}

// True when the names come in the order of a walk that takes each folder's
// entries sorted by name, as `tar --sort=name` writes them.
bool inWalkOrder(std::vector<std::string> names) {
  for (auto& n : names)
    if (!n.empty() && n.back() == '/') n.pop_back();
  return std::is_sorted(names.begin(), names.end(),
                        [](const std::string& a, const std::string& b) { return fs::path(a) < fs::path(b); });
}

// What makes a tar.gz the same bytes for the same files: members in sorted
// order, each owned by 0/0 with no names and dated `epoch`, and gzip -9n.
void expectReproducibleTarGz(const std::string& archive, long long epoch) {
  expectGzip9n(archive);
  const auto list = runTool("tar", {"--utc", "--full-time", "-tvzf", archive});
  ASSERT_EQ(list.ExitStatus, 0) << describe(list);
  std::vector<std::string> names;
  const std::regex member(R"(^\S+ (\S+) +\d+ (\S+ \S+) (.+)$)");
  for (const auto& line : linesOf(list.Out)) {
    SCOPED_TRACE(line);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, member));
    EXPECT_EQ(m[1], "0/0");
    EXPECT_EQ(m[2], utcTime(epoch));
    names.push_back(m[3]);
  }
  EXPECT_FALSE(names.empty());
  EXPECT_TRUE(inWalkOrder(names)) << list.Out;
}

// The zip's members in sorted order, each dated `epoch` (in UTC, to a zip's
// two seconds), with no extra field to hold owners or other times.
void expectReproducibleZip(const std::string& archive, long long epoch) {
  ProcessOptions utc;
  utc.Env["TZ"] = "UTC0";
  const auto list = runTool("unzip", {"-Z", "-T", archive}, utc);
  ASSERT_EQ(list.ExitStatus, 0) << describe(list);
  const std::set<std::string> times = {utcTime(epoch & ~1LL, "%Y%m%d.%H%M%S"),
                                       utcTime((epoch + 1) & ~1LL, "%Y%m%d.%H%M%S")};
  std::vector<std::string> names;
  const std::regex member(R"(^[-d]\S+ .* (\d{8}\.\d{6}) (.+)$)");
  for (const auto& line : linesOf(list.Out)) {
    std::smatch m;
    if (!std::regex_match(line, m, member)) continue;
    SCOPED_TRACE(line);
    EXPECT_EQ(times.count(m[1]), 1u);
    names.push_back(m[2]);
  }
  EXPECT_EQ(names.size(), 4u) << list.Out;
  EXPECT_TRUE(inWalkOrder(names)) << list.Out;
  const auto verbose = runTool("unzip", {"-Z", "-v", archive}, utc);
  ASSERT_NE(verbose.Out.find("length of extra field:"), std::string::npos) << verbose.Out;
  EXPECT_FALSE(std::regex_search(verbose.Out, std::regex("length of extra field: +[1-9]"))) << verbose.Out;
}

// Debian's machine-readable format: LICENSE's holders as the Copyright field,
// and its terms as the Expat licence's text, each line indented by one space
// and each empty one written " .".
void expectCopyrightFile(const std::string& path) {
  const std::string license = readWhole(kSourceDir + "/LICENSE");
  const std::string text = readWhole(path);
  const auto lines = linesOf(text);
  ASSERT_FALSE(lines.empty()) << path;
  EXPECT_EQ(lines[0], "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
  const auto holders = license.find("Copyright (c) ");
  ASSERT_NE(holders, std::string::npos) << license;
  const std::string holdersLine =
      license.substr(holders + 14, license.find('\n', holders) - holders - 14);
  const std::string files = "\nFiles: *\nCopyright: " + holdersLine + "\nLicense: Expat\n";
  const auto at = text.find(files);
  ASSERT_NE(at, std::string::npos) << text;
  std::string terms;
  for (const auto& line : linesOf(text.substr(at + files.size()))) {
    ASSERT_EQ(line.substr(0, 1), " ") << line;
    terms += (line == " ." ? "" : line.substr(1)) + "\n";
  }
  EXPECT_EQ(terms, license.substr(license.find("Permission")));
}

// A Debian changelog whose newest entry is this version's, signed by the
// package's maintainer, in lines short enough for Debian's checker.
void expectChangelog(const std::string& path, const std::string& maintainer) {
  expectGzip9n(path);
  const auto lines = linesOf(gunzip(path));
  ASSERT_FALSE(lines.empty()) << path;
  EXPECT_EQ(lines[0].rfind(std::string("heftscan (") + kVersion + ") ", 0), 0u) << lines[0];
  const auto trailer = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind(" -- ", 0) == 0; });
  ASSERT_NE(trailer, lines.end());
  EXPECT_EQ(trailer->rfind(" -- " + maintainer + "  ", 0), 0u) << *trailer;
  for (auto l = lines.begin(); l != trailer; ++l) EXPECT_LT(l->size(), 80u) << *l;
}

// Debian's layout under /usr: the man page gzipped, zsh's completion where
// Debian's zsh looks, the copyright file and the changelog.
struct PackagedFile {
  std::string Path;
  std::string Source;
  bool Gzipped;
};
const std::vector<PackagedFile> kPackagedFiles = {
    {"usr/share/man/man1/heftscan.1.gz", "doc/heftscan.1", true},
    {"usr/share/bash-completion/completions/heftscan", "completions/heftscan.bash", false},
    {"usr/share/zsh/vendor-completions/_heftscan", "completions/_heftscan", false},
    {"usr/share/fish/vendor_completions.d/heftscan.fish", "completions/heftscan.fish", false},
};
const std::string kZshVendorDir = "/usr/share/zsh/vendor-completions";

void expectDebianPackage(const std::string& deb, const std::string& work,
                         const std::string& maintainer, std::vector<std::string>& missing) {
  const auto fields =
      runTool("dpkg-deb", {"-f", deb, "Package", "Version", "Depends", "Maintainer"});
  ASSERT_EQ(fields.ExitStatus, 0) << describe(fields);
  EXPECT_NE(fields.Out.find("Package: heftscan\n"), std::string::npos) << fields.Out;
  EXPECT_NE(fields.Out.find(std::string("Version: ") + kVersion + "\n"), std::string::npos)
      << fields.Out;
  EXPECT_NE(fields.Out.find("libc6"), std::string::npos) << fields.Out;
  EXPECT_NE(fields.Out.find("libstdc++6"), std::string::npos) << fields.Out;
  EXPECT_NE(fields.Out.find("Maintainer: " + maintainer + "\n"), std::string::npos) << fields.Out;

  const std::string root = work + "/deb-root";
  const auto unpack = runTool("dpkg", {"-x", deb, root});
  ASSERT_EQ(unpack.ExitStatus, 0) << describe(unpack);
  const std::string doc = "usr/share/doc/heftscan/";
  std::set<std::string> expected = {"usr/bin/heftscan", doc + "copyright", doc + "changelog.gz"};
  for (const auto& file : kPackagedFiles) expected.insert(file.Path);
  EXPECT_EQ(filesUnder(root), expected);

  expectBinaryRuns(root + "/usr/bin/heftscan");
  expectStrippedElf(root + "/usr/bin/heftscan");
  for (const auto& file : kPackagedFiles) {
    SCOPED_TRACE(file.Path);
    const std::string path = root + "/" + file.Path;
    expectMode644(path);
    if (file.Gzipped) expectGzip9n(path);
    EXPECT_EQ(file.Gzipped ? gunzip(path) : readWhole(path),
              readWhole(kSourceDir + "/" + file.Source));
  }
  expectMode644(root + "/" + doc + "copyright");
  expectCopyrightFile(root + "/" + doc + "copyright");
  expectChangelog(root + "/" + doc + "changelog.gz", maintainer);

  // The folder must be one this system's zsh reads without being told.
  if (const auto zsh = findProgram("zsh")) {
    const auto fpath = runTool(*zsh, {"-f", "-c", "print -rl -- $fpath"});
    EXPECT_EQ(fpath.ExitStatus, 0) << describe(fpath);
    EXPECT_EQ(lineSet(fpath.Out).count(kZshVendorDir), 1u) << fpath.Out;
  } else {
    missing.emplace_back("zsh (to check its completions' folder)");
  }
}

// readelf names `machine` as the binary's ("AArch64").
void expectMachine(const std::string& bin, const std::string& machine) {
  const auto header = runTool("readelf", {"--file-header", "--wide", bin});
  ASSERT_EQ(header.ExitStatus, 0) << describe(header);
  EXPECT_TRUE(std::regex_search(header.Out, std::regex("\n *Machine: *" + machine + "\n"))) << header.Out;
}

// What `tar -t` lists of an archive with an install tree under `top`.
std::set<std::string> installTreeListing(const std::string& top) {
  std::set<std::string> expected = {top + "/bin/heftscan", top + "/share/doc/heftscan/README.md",
                                    top + "/share/doc/heftscan/LICENSE"};
  for (const auto& file : kInstalledFiles) expected.insert(top + "/" + file.first);
  for (const auto& path : std::set<std::string>(expected))
    for (auto p = path.rfind('/'); p != std::string::npos; p = path.rfind('/', p - 1)) {
      expected.insert(path.substr(0, p + 1));
      if (p == 0) break;
    }
  return expected;
}

// The archive's entries, exactly: an install tree under one top folder, with
// a static binary for `arch` that runs in an empty root (through `emulator`
// when the build machine is another).
void expectLinuxArchive(const std::string& archive, const std::string& work, const std::string& arch,
                        const std::string& machine, const std::optional<std::string>& emulator,
                        long long epoch) {
  expectReproducibleTarGz(archive, epoch);
  const std::string top = std::string("heftscan-") + kVersion + "-linux-" + arch;
  const auto list = runTool("tar", {"-tzf", archive});
  ASSERT_EQ(list.ExitStatus, 0) << describe(list);
  EXPECT_EQ(lineSet(list.Out), installTreeListing(top));

  const std::string unpacked = work + "/linux-" + arch;
  fs::create_directories(unpacked);
  const auto unpack = runTool("tar", {"-xzf", archive, "-C", unpacked});
  ASSERT_EQ(unpack.ExitStatus, 0) << describe(unpack);
  const std::string prefix = unpacked + "/" + top;
  expectInstalledTree(prefix, emulator);
  EXPECT_EQ(readWhole(prefix + "/share/doc/heftscan/README.md"),
            readWhole(kSourceDir + "/README.md"));
  EXPECT_EQ(readWhole(prefix + "/share/doc/heftscan/LICENSE"), readWhole(kSourceDir + "/LICENSE"));
  expectStaticallyLinked(prefix + "/bin/heftscan");
  expectStrippedElf(prefix + "/bin/heftscan");
  expectMachine(prefix + "/bin/heftscan", machine);
  if (::geteuid() == 0) {
    SCOPED_TRACE("archive's binary in a chroot");
    expectRunsInEmptyChroot(prefix + "/bin/heftscan", emulator);
  }
}

// The Linux archive's tree with the universal binary of `make macos-universal`
// as it was built: a strip would void its arm64 signature.
void expectMacosArchive(const std::string& archive, const std::string& universal, const std::string& work,
                        long long epoch) {
  expectReproducibleTarGz(archive, epoch);
  const std::string top = std::string("heftscan-") + kVersion + "-macos-universal";
  const auto list = runTool("tar", {"-tzf", archive});
  ASSERT_EQ(list.ExitStatus, 0) << describe(list);
  EXPECT_EQ(lineSet(list.Out), installTreeListing(top));
  const std::string unpacked = work + "/macos";
  fs::create_directories(unpacked);
  const auto unpack = runTool("tar", {"-xzf", archive, "-C", unpacked});
  ASSERT_EQ(unpack.ExitStatus, 0) << describe(unpack);
  const std::string prefix = unpacked + "/" + top;
  const std::string bin = readWhole(prefix + "/bin/heftscan");
  EXPECT_TRUE(isExecutableFile(prefix + "/bin/heftscan"));
  EXPECT_EQ(bin.substr(0, 4), std::string("\xca\xfe\xba\xbe")) << "not a universal Mach-O file";
  EXPECT_TRUE(bin == readWhole(universal)) << "not the universal binary of make macos-universal";
  for (const auto& file : kInstalledFiles)
    EXPECT_EQ(readWhole(prefix + "/" + file.first), readWhole(kSourceDir + "/" + file.second)) << file.first;
  EXPECT_EQ(readWhole(prefix + "/share/doc/heftscan/LICENSE"), readWhole(kSourceDir + "/LICENSE"));
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
  if (at + 4 > bytes.size()) return 0;
  std::uint32_t v = 0;
  for (std::size_t i = 4; i-- > 0;) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// A PE file's COFF header follows "PE\0\0" at the offset stored at 0x3c.
std::size_t coffHeader(const std::string& pe) { return le32(pe, 0x3c) + 4; }

// The link time and the checksum, which strip writes anew each time.
std::string withoutStamps(std::string pe) {
  const std::size_t coff = coffHeader(pe);
  for (const std::size_t at : {coff + 4, coff + 20 + 64})
    if (at + 4 <= pe.size()) pe.replace(at, 4, 4, '\0');
  return pe;
}

// The zip's program is the build's, with its symbol table stripped by
// MinGW-w64's strip.
void expectStrippedWindowsProgram(const std::string& shipped, const std::string& built,
                                  const std::string& work) {
  const std::string pe = readWhole(shipped);
  const std::string original = readWhole(built);
  const std::size_t coff = coffHeader(pe);
  ASSERT_EQ(pe.substr(coff - 4, 4), std::string("PE\0\0", 4));
  EXPECT_NE(le32(original, coffHeader(original) + 12), 0u) << built << " has no symbols to strip";
  EXPECT_EQ(le32(pe, coff + 8), 0u) << "a symbol table is left";
  EXPECT_EQ(le32(pe, coff + 12), 0u) << "symbols are left";
  EXPECT_LT(pe.size(), original.size());

  const std::string copy = work + "/stripped.exe";
  std::error_code ec;
  ASSERT_TRUE(fs::copy_file(built, copy, ec)) << ec.message();
  const auto strip = runTool(kMingwStrip, {copy});
  ASSERT_EQ(strip.ExitStatus, 0) << describe(strip);
  EXPECT_TRUE(withoutStamps(pe) == withoutStamps(readWhole(copy))) << "not the build's program";
}

void expectWindowsArchive(const std::string& archive, const std::string& exe,
                          const std::string& work, long long epoch) {
  expectReproducibleZip(archive, epoch);
  const std::string top = std::string("heftscan-") + kVersion + "-windows-x86_64";
  const auto list = runTool("unzip", {"-Z1", archive});
  ASSERT_EQ(list.ExitStatus, 0) << describe(list);
  EXPECT_EQ(lineSet(list.Out), (std::set<std::string>{top + "/", top + "/heftscan.exe",
                                                      top + "/README.md", top + "/LICENSE"}));
  const std::string unpacked = work + "/windows";
  const auto unpack = runTool("unzip", {"-q", archive, "-d", unpacked});
  ASSERT_EQ(unpack.ExitStatus, 0) << describe(unpack);
  expectStrippedWindowsProgram(unpacked + "/" + top + "/heftscan.exe", exe, work);
  EXPECT_EQ(readWhole(unpacked + "/" + top + "/README.md"), readWhole(kSourceDir + "/README.md"));
  EXPECT_EQ(readWhole(unpacked + "/" + top + "/LICENSE"), readWhole(kSourceDir + "/LICENSE"));
}

// What git sees in the source tree, ignored files included: no make target
// may add to it, whatever BUILD and PACKAGE_DIR are.
std::optional<std::string> sourceTreeStatus() {
  if (!findProgram("git")) return std::nullopt;
  const auto status = runTool("git", {"-C", kSourceDir, "status", "--porcelain", "--ignored"});
  if (status.ExitStatus != 0) return std::nullopt;
  return status.Out;
}

// A build tree of its own for the Makefile, driven as a user would: the
// package and the archives match what `make package` and `make dist` ship
// rather than this test build.
struct MakeRun {
  TempTree work;
  std::string build = work.path("build");
  ProcessOptions options;
  MakeRun() {
    options.Timeout = std::chrono::minutes(30);
    options.Env["CXX"] = HEFTSCAN_CXX;
  }
  ProcessResult operator()(std::vector<std::string> args) const {
    const std::vector<std::string> make = {"-C", kSourceDir, "BUILD=" + build, "JOBS=2"};
    args.insert(args.begin(), make.begin(), make.end());
    return runTool("make", args, options);
  }
};

// Debian's checker, with its default profile, has nothing to say about the
// package `make package` builds, for the maintainer found by default.
TEST(Package, DebianCheckerFindsNothing) {
  if (testing::testEmulator())
    GTEST_SKIP() << "drives make for the build machine, with its own compiler: the native tests check it";
  const auto lintian = findProgram("lintian");
  HEFTSCAN_REQUIRE_TOOL(lintian, "lintian");
  HEFTSCAN_REQUIRE_TOOL(findProgram("dpkg-shlibdeps"), "dpkg-shlibdeps (dpkg-dev)");
  MakeRun make;
  const std::string out = make.work.path("out");
  const auto pack = make({"package", "PACKAGE_DIR=" + out});
  ASSERT_EQ(pack.ExitStatus, 0) << describe(pack);
  const auto debs = filesIn(out);
  ASSERT_EQ(debs.size(), 1u) << pack.Out;

  const auto check = runTool(*lintian, {out + "/" + debs.front()});
  EXPECT_EQ(check.ExitStatus, 0) << describe(check);
  EXPECT_EQ(check.Out, "");
  // Its one remark to root is not about the package.
  const std::string asRoot = "running with root privileges is not recommended!\n";
  EXPECT_EQ(check.Err, ::geteuid() == 0 ? asRoot : "") << describe(check);
}

// The source's commit time, which `make` dates a release with by default;
// nullopt outside a git work tree of its own.
std::optional<long long> commitTime() {
  if (!findProgram("git")) return std::nullopt;
  const auto prefix = runTool("git", {"-C", kSourceDir, "rev-parse", "--show-prefix"});
  if (prefix.ExitStatus != 0 || prefix.Out != "\n") return std::nullopt;
  const auto time = runTool("git", {"-C", kSourceDir, "log", "-1", "--format=%ct"});
  if (time.ExitStatus != 0 || time.Out.empty()) return std::nullopt;
  return std::stoll(time.Out);
}

// Ends the test, once the rest is checked, as a skip (a failure under CI)
// naming what was missing for the part left out.
#define HEFTSCAN_REQUIRE_ALL(missing)                                        \
  do {                                                                       \
    if (!(missing).empty()) {                                                \
      std::string what = (missing).front();                                  \
      for (std::size_t i = 1; i < (missing).size(); ++i) what += "; " + (missing)[i]; \
      HEFTSCAN_REQUIRE_TOOL(std::optional<std::string>{}, what);             \
    }                                                                        \
  } while (false)

const std::string kMingwCompiler = "x86_64-w64-mingw32-g++-posix";
const std::string kArchivePrefix = std::string("heftscan-") + kVersion;
const std::string kLinuxArchive = kArchivePrefix + "-linux-x86_64.tar.gz";
const std::string kAarch64Archive = kArchivePrefix + "-linux-aarch64.tar.gz";
const std::string kWindowsArchive = kArchivePrefix + "-windows-x86_64.zip";
const std::string kMacosArchive = kArchivePrefix + "-macos-universal.tar.gz";

// What the Windows archive needs beyond `make dist`'s own: nullopt when the
// machine has it all, else what is missing.
std::optional<std::string> missingForWindows() {
  if (!findProgram(kMingwCompiler) || !findProgram(kMingwStrip))
    return "x86_64-w64-mingw32-g++-posix (g++-mingw-w64-x86-64-posix) and its strip";
  if (!findProgram("zip") || !findProgram("unzip")) return "zip or unzip";
  return std::nullopt;
}
std::optional<std::string> missingForAarch64() {
  if (!findProgram("aarch64-linux-gnu-g++")) return "aarch64-linux-gnu-g++ (g++-aarch64-linux-gnu)";
  if (!findProgram("qemu-aarch64-static")) return "qemu-aarch64-static (qemu-user-static)";
  return std::nullopt;
}

std::optional<std::string> missingForMacos() {
  if (!findProgram("llvm-lipo-14") || !findProgram("llvm-otool-14")) return "llvm-lipo-14 and llvm-otool-14 (llvm-14)";
  // .ci/deps fetches zig through npm where it is not in the cache yet.
  if (!findProgram("npm")) return "npm (to fetch zig)";
  return std::nullopt;
}

// `sha256sum --check` passes for every archive, and SHA256SUMS names those alone.
void expectSums(const std::string& distDir, const std::vector<std::string>& archives) {
  std::vector<std::string> expected = archives;
  expected.emplace_back("SHA256SUMS");
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(filesIn(distDir), expected);
  const auto check =
      runTool("bash", {"-c", "cd \"$1\" && sha256sum --check --strict SHA256SUMS", "bash", distDir});
  EXPECT_EQ(check.ExitStatus, 0) << describe(check);
  std::set<std::string> ok;
  for (const auto& a : archives) ok.insert(a + ": OK");
  EXPECT_EQ(lineSet(check.Out), ok);
}

// Every make target that ships something for this machine, one after the
// other in one build tree, and what each left: the installed tree, the
// package, the archive, an uninstall that removes the install alone, and a
// source tree as it was. Dated by default with the commit's time. Builds
// from scratch: a minute or so on two cores.
TEST(Release, MakeInstallPackageAndDistShipEveryArtefact) {
  if (testing::testEmulator())
    GTEST_SKIP() << "drives make for the build machine, with its own compiler: the native tests check it";
  HEFTSCAN_REQUIRE_TOOL(findProgram("dpkg-shlibdeps"), "dpkg-shlibdeps (dpkg-dev)");
  std::vector<std::string> missing;
  const auto treeBefore = sourceTreeStatus();
  if (!treeBefore) missing.emplace_back("git or a git work tree (to check the source tree)");
  const auto commit = commitTime();
  if (!commit) missing.emplace_back("git or a git work tree (for the commit's time)");

  MakeRun make;
  const std::string& build = make.build;
  const std::string prefix = make.work.path("prefix");
  const std::string out = make.work.path("out");
  const std::string maintainer = "Pat Packager <pat@packager.example>";
  make.options.Env["DEBFULLNAME"] = "Pat Packager";
  make.options.Env["DEBEMAIL"] = "pat@packager.example";
  make.options.Env["SOURCE_DATE_EPOCH"] = std::nullopt;

  // Off the PATH, `make install` says so and gives the line that fixes it;
  // on it, it says nothing of the kind.
  const std::string notice = prefix + "/bin is not on the PATH";
  const std::string fix = "  export PATH=\"" + prefix + "/bin:$PATH\"\n";
  const auto install = make({"install", "PREFIX=" + prefix});
  ASSERT_EQ(install.ExitStatus, 0) << describe(install);
  EXPECT_NE(install.Out.find(notice), std::string::npos) << install.Out;
  EXPECT_NE(install.Out.find(fix), std::string::npos) << install.Out;
  {
    SCOPED_TRACE("make install");
    expectInstalledTree(prefix);
  }
  for (const std::string& dir : {prefix + "/bin", prefix + "/bin/"}) {
    SCOPED_TRACE(dir);
    ProcessOptions onPath = make.options;
    const char* path = std::getenv("PATH");
    onPath.Env["PATH"] = "/nowhere:" + dir + ":" + (path ? path : "/usr/bin:/bin");
    const std::vector<std::string> args = {"-C", kSourceDir, "BUILD=" + build, "install", "PREFIX=" + prefix};
    const auto again = runTool("make", args, onPath);
    ASSERT_EQ(again.ExitStatus, 0) << describe(again);
    EXPECT_EQ(again.Out.find("not on the PATH"), std::string::npos) << again.Out;
  }

  const auto pack = make({"package", "PACKAGE_DIR=" + out});
  ASSERT_EQ(pack.ExitStatus, 0) << describe(pack);
  // The package alone: cpack's work stays in the build tree.
  const auto debs = filesIn(out);
  ASSERT_EQ(debs.size(), 1u) << pack.Out;
  const std::string& deb = debs.front();
  EXPECT_EQ(deb.rfind(std::string("heftscan_") + kVersion + "_", 0), 0u) << deb;
  EXPECT_EQ(fs::path(deb).extension(), ".deb");
  {
    SCOPED_TRACE("make package");
    expectDebianPackage(out + "/" + deb, make.work.root(), maintainer, missing);
  }
  const auto packHere = make({"package"});
  ASSERT_EQ(packHere.ExitStatus, 0) << describe(packHere);
  EXPECT_TRUE(fs::is_regular_file(build + "/release/" + deb)) << packHere.Out;

  const auto dist = make({"dist", "DIST_WINDOWS=no", "DIST_AARCH64=no", "DIST_MACOS=no"});
  ASSERT_EQ(dist.ExitStatus, 0) << describe(dist);
  const std::string distDir = build + "/dist";
  {
    SCOPED_TRACE("make dist: SHA256SUMS");
    expectSums(distDir, {kLinuxArchive});
  }
  if (commit) {
    SCOPED_TRACE("make dist: " + kLinuxArchive);
    expectLinuxArchive(distDir + "/" + kLinuxArchive, make.work.root(), "x86_64",
                       "Advanced Micro Devices X86-64", std::nullopt, *commit);
  }

  // Packaging must leave the manifest of the install above, not the package's
  // /usr paths, for `make uninstall` to remove.
  const auto uninstall = make({"uninstall"});
  ASSERT_EQ(uninstall.ExitStatus, 0) << describe(uninstall);
  EXPECT_NE(uninstall.Out.find(prefix + "/bin/heftscan"), std::string::npos) << uninstall.Out;
  EXPECT_EQ(uninstall.Out.find("/usr/"), std::string::npos) << uninstall.Out;
  std::error_code ec;
  EXPECT_FALSE(fs::exists(prefix + "/bin/heftscan", ec));
  for (const auto& file : kInstalledFiles)
    EXPECT_FALSE(fs::exists(prefix + "/" + file.first, ec)) << file.first;

  if (treeBefore) {
    EXPECT_EQ(sourceTreeStatus(), treeBefore) << "left in " << kSourceDir;
  }
  HEFTSCAN_REQUIRE_ALL(missing);
}

// The release archives of the other machines, each from `make dist` in a
// build tree of its own, dated with the time given.
constexpr long long kSomeEpoch = 1600000000;

// `make dist` with `flags` in a build tree of its own, whose SHA256SUMS must
// name exactly `archives`: the dist folder, or empty after a failure.
std::string distOf(MakeRun& make, std::vector<std::string> flags, const std::vector<std::string>& archives) {
  make.options.Env["SOURCE_DATE_EPOCH"] = std::to_string(kSomeEpoch);
  flags.insert(flags.begin(), "dist");
  const auto dist = make(flags);
  EXPECT_EQ(dist.ExitStatus, 0) << describe(dist);
  if (dist.ExitStatus != 0) return {};
  const std::string distDir = make.build + "/dist";
  expectSums(distDir, archives);
  return distDir;
}

TEST(Release, WindowsArchiveHoldsTheStrippedProgram) {
  if (testing::testEmulator())
    GTEST_SKIP() << "drives make for the build machine, with its own compiler: the native tests check it";
  const auto missing = missingForWindows();
  HEFTSCAN_REQUIRE_TOOL(!missing, *missing);
  MakeRun make;
  const std::string dir = distOf(make, {"DIST_WINDOWS=yes", "DIST_AARCH64=no", "DIST_MACOS=no"},
                                 {kLinuxArchive, kWindowsArchive});
  ASSERT_FALSE(dir.empty());
  expectWindowsArchive(dir + "/" + kWindowsArchive, make.build + "/windows/heftscan.exe", make.work.root(),
                       kSomeEpoch);
}

TEST(Release, Aarch64ArchiveRunsUnderQemu) {
  if (testing::testEmulator())
    GTEST_SKIP() << "drives make for the build machine, with its own compiler: the native tests check it";
  const auto missing = missingForAarch64();
  HEFTSCAN_REQUIRE_TOOL(!missing, *missing);
  MakeRun make;
  const std::string dir = distOf(make, {"DIST_WINDOWS=no", "DIST_AARCH64=yes", "DIST_MACOS=no"},
                                 {kAarch64Archive, kLinuxArchive});
  ASSERT_FALSE(dir.empty());
  expectLinuxArchive(dir + "/" + kAarch64Archive, make.work.root(), "aarch64", "AArch64",
                     findProgram("qemu-aarch64-static"), kSomeEpoch);
}

TEST(Release, MacosArchiveHoldsTheUniversalBinary) {
  if (testing::testEmulator())
    GTEST_SKIP() << "drives make for the build machine, with its own compiler: the native tests check it";
  const auto missing = missingForMacos();
  HEFTSCAN_REQUIRE_TOOL(!missing, *missing);
  MakeRun make;
  const std::string dir = distOf(make, {"DIST_WINDOWS=no", "DIST_AARCH64=no", "DIST_MACOS=yes"},
                                 {kLinuxArchive, kMacosArchive});
  ASSERT_FALSE(dir.empty());
  expectMacosArchive(dir + "/" + kMacosArchive, make.build + "/macos/heftscan", make.work.root(), kSomeEpoch);
}

// The files git would take of the source tree (its own and those not yet
// added, as they are now) copied into `to`. Each copy's times are `age`
// older than the original's and its modes loosened by `looser` (e.g. 020,
// as a umask of 002 leaves them), so that neither can reach an archive
// unseen.
bool copySourceTree(const std::string& to, std::chrono::hours age, fs::perms looser) {
  const auto files = runTool("git", {"-C", kSourceDir, "ls-files", "-z", "--cached", "--others",
                                     "--exclude-standard"});
  if (files.ExitStatus != 0) return false;
  std::istringstream names(files.Out);
  std::error_code ec;
  for (std::string name; std::getline(names, name, '\0');) {
    const fs::path from = fs::path(kSourceDir) / name;
    if (!fs::is_regular_file(from, ec)) continue;  // deleted, or a link
    const fs::path copy = fs::path(to) / name;
    fs::create_directories(copy.parent_path(), ec);
    if (!fs::copy_file(from, copy, ec)) return false;
    fs::permissions(copy, looser, fs::perm_options::add, ec);
    fs::last_write_time(copy, fs::last_write_time(from, ec) - age, ec);
  }
  return !ec;
}

// The bytes of `a` and `b`, the same; else what diffoscope (when there is
// one) finds between them.
void expectSameBytes(const std::string& a, const std::string& b) {
  SCOPED_TRACE(fs::path(a).filename().string());
  ASSERT_TRUE(fs::is_regular_file(a)) << a;
  ASSERT_TRUE(fs::is_regular_file(b)) << b;
  if (readWhole(a) == readWhole(b)) return;
  std::string why = "install diffoscope (diffoscope-minimal) to see how";
  if (findProgram("diffoscope")) {
    const auto diff = runTool("diffoscope", {"--text", "-", "--max-report-size", "40000", a, b});
    why = diff.Out + diff.Err;
  }
  ADD_FAILURE() << a << " and " << b << " differ:\n" << why;
}

// Two builds of one source, in two folders of different depth, one after the
// other, from copies whose times and modes differ, under two umasks: `make dist` and `make
// package` give the same bytes, SHA256SUMS and the .deb alike. The archives
// of the other machines are rebuilt where their compilers are at hand.
TEST(Release, TwoBuildsInTwoFoldersGiveTheSameBytes) {
  if (testing::testEmulator())
    GTEST_SKIP() << "drives make for the build machine, with its own compiler: the native tests check it";
  HEFTSCAN_REQUIRE_TOOL(findProgram("dpkg-shlibdeps"), "dpkg-shlibdeps (dpkg-dev)");
  HEFTSCAN_REQUIRE_TOOL(sourceTreeStatus(), "git or a git work tree (to copy the source)");
  std::vector<std::string> missing;
  const auto noWindows = missingForWindows();
  if (noWindows) missing.push_back(*noWindows + " (for the Windows archive)");
  const auto noAarch64 = missingForAarch64();
  if (noAarch64) missing.push_back(*noAarch64 + " (for the aarch64 archive)");
  const auto noMacos = missingForMacos();
  if (noMacos) missing.push_back(*noMacos + " (for the macOS archive)");

  TempTree work;
  struct Build {
    std::string source;
    std::chrono::hours age;
    fs::perms looser;
    std::string umask;
  };
  const std::vector<Build> builds = {
      {work.path("one/heftscan"), std::chrono::hours(0), fs::perms::none, "022"},
      {work.path("two/deeper/src"), std::chrono::hours(24 * 400), fs::perms::group_write, "002"}};
  for (const auto& b : builds) {
    SCOPED_TRACE(b.source);
    ASSERT_TRUE(copySourceTree(b.source, b.age, b.looser));
    ProcessOptions options;
    options.Timeout = std::chrono::minutes(30);
    options.Env["CXX"] = HEFTSCAN_CXX;
    options.Env["SOURCE_DATE_EPOCH"] = std::to_string(kSomeEpoch);
    options.Env["DEBFULLNAME"] = "Pat Packager";
    options.Env["DEBEMAIL"] = "pat@packager.example";
    const auto make = runTool("bash", {"-c", "umask \"$1\" && shift && exec make \"$@\"", "bash",
                                       b.umask, "-C", b.source, "BUILD=build", "JOBS=2", "dist", "package",
                                       noWindows ? "DIST_WINDOWS=no" : "DIST_WINDOWS=yes",
                                       noAarch64 ? "DIST_AARCH64=no" : "DIST_AARCH64=yes",
                                       noMacos ? "DIST_MACOS=no" : "DIST_MACOS=yes"},
                              options);
    ASSERT_EQ(make.ExitStatus, 0) << describe(make);
  }
  const std::string one = builds[0].source + "/build";
  const std::string two = builds[1].source + "/build";
  const std::string sums = readWhole(one + "/dist/SHA256SUMS");
  EXPECT_EQ(sums, readWhole(two + "/dist/SHA256SUMS"));
  for (const auto& archive : filesIn(one + "/dist"))
    expectSameBytes(one + "/dist/" + archive, two + "/dist/" + archive);
  EXPECT_EQ(lineSet(sums).size(), 1u + (noWindows ? 0u : 1u) + (noAarch64 ? 0u : 1u) + (noMacos ? 0u : 1u))
      << sums;
  const auto debs = filesIn(one + "/release");
  const auto deb = std::find_if(debs.begin(), debs.end(), [](const std::string& f) {
    return fs::path(f).extension() == ".deb";
  });
  ASSERT_NE(deb, debs.end());
  expectSameBytes(one + "/release/" + *deb, two + "/release/" + *deb);
  HEFTSCAN_REQUIRE_ALL(missing);
}

// .ci/deps as a user who is not root, on a machine that lacks every tool
// but bash: PATH holds bash, an `id` that answers 1000, an apt-get that must
// never run, and the helpers a case gives. The files it checks (GoogleTest's
// headers, say) are this machine's own.
TEST(Deps, NamesEveryMissingPackageInOneCommand) {
  const auto bash = findProgram("bash");
  ASSERT_TRUE(bash);
  const bool haveGtest = fs::exists("/usr/include/gtest/gtest.h") && fs::exists("/usr/include/gmock/gmock.h");
  struct Case {
    const char* name;
    std::vector<std::string> helpers;  // sudo, su, cmake, c++: stand-ins that do nothing
    std::string lead;                  // what comes before "apt-get install"
    bool buildTools;
  };
  const std::vector<Case> cases = {
      {"sudo", {"sudo", "su"}, "  sudo apt-get install ", false},
      {"su without sudo", {"su"}, "  su -c 'apt-get install ", false},
      {"neither", {}, "  apt-get install ", false},
      {"compiler and cmake at hand", {"sudo", "cmake", "c++"}, "  sudo apt-get install ", true},
  };
  // Found by a command, so missing from this PATH on any machine.
  const std::vector<std::string> wanted = {"dpkg-dev", "groff", "man-db", "zsh", "fish", "lintian", "tmux"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree bin;
    std::error_code ec;
    fs::create_symlink(*bash, bin.path("bash"), ec);
    ASSERT_FALSE(ec) << ec.message();
    auto script = [&](const std::string& name, const std::string& body) {
      bin.write(name, "#!" + *bash + "\n" + body + "\n");
      fs::permissions(bin.path(name), fs::perms::owner_all, fs::perm_options::add);
    };
    script("id", "echo 1000");
    script("apt-get", "echo 'apt-get ran' >&2; exit 99");
    for (const auto& helper : c.helpers) script(helper, "exit 0");

    ProcessOptions o;
    o.Env["PATH"] = bin.root();
    o.Env["CXX"] = std::nullopt;
    const auto deps = runProcess(*bash, {kSourceDir + "/.ci/deps", "test"}, o);
    EXPECT_EQ(deps.Out, "");
    EXPECT_EQ(deps.Err.find("apt-get ran"), std::string::npos) << deps.Err;
    // It stops where it cannot build: without cmake or a compiler, or GoogleTest.
    EXPECT_EQ(deps.ExitStatus, c.buildTools && haveGtest ? 0 : 1) << describe(deps);

    std::vector<std::string> commands;
    for (const auto& line : linesOf(deps.Err))
      if (line.find("apt-get install") != std::string::npos) commands.push_back(line);
    ASSERT_EQ(commands.size(), 1u) << deps.Err;
    const std::string& command = commands.front();
    EXPECT_EQ(command.rfind(c.lead, 0), 0u) << command;
    std::istringstream words(command.substr(c.lead.size()));
    std::set<std::string> packages;
    for (std::string w; words >> w;) packages.insert(w.back() == '\'' ? w.substr(0, w.size() - 1) : w);
    for (const auto& p : wanted) EXPECT_EQ(packages.count(p), 1u) << p << " not in: " << command;
    for (const char* p : {"cmake", "g++"}) EXPECT_EQ(packages.count(p), c.buildTools ? 0u : 1u) << p;
    if (!c.buildTools) {
      EXPECT_NE(deps.Err.find("\n  cmake g++: needed to build heftscan\n"), std::string::npos) << deps.Err;
    }
    EXPECT_NE(deps.Err.find("\n  " + wanted.front()), std::string::npos) << deps.Err;
  }
}

// The list `make test` ends with, from a ctest JUnit report: each skipped
// test with what GTEST_SKIP() said (on one line, entities undone), or ctest's
// word when nothing was said; passed and failed tests are not in it.
TEST(SkipList, NamesEachSkippedTestAndWhy) {
  TempTree t;
  t.write("junit.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="x" tests="4" failures="1" skipped="2">
	<testcase name="Shell.Zsh" classname="Shell.Zsh" time="0.1" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>[ RUN      ] Shell.Zsh
a_test.cpp:12: Skipped
zsh &amp; fish are missing;
see &lt;deps&gt; &quot;now&quot;
[  SKIPPED ] Shell.Zsh (0 ms)
[  SKIPPED ] 1 test, listed below:
</system-out>
	</testcase>
	<testcase name="Old.Disabled" classname="Old.Disabled" time="0" status="disabled">
		<skipped message="Disabled"/>
		<system-out></system-out>
	</testcase>
	<testcase name="Fine.Passes" classname="Fine.Passes" time="0.1" status="run">
		<system-out>[       OK ] Fine.Passes
</system-out>
	</testcase>
	<testcase name="Bad.Fails" classname="Bad.Fails" time="0.1" status="fail">
		<failure message=""/>
		<system-out>b_test.cpp:3: Skipped
</system-out>
	</testcase>
</testsuite>
)");
  const auto list = runTool(HEFTSCAN_CMAKE, {"-DJUNIT=" + t.path("junit.xml"), "-P",
                                             kSourceDir + "/cmake/skipped_tests.cmake"});
  EXPECT_EQ(list.ExitStatus, 0) << describe(list);
  EXPECT_EQ(list.Err, "Skipped tests (2):\n"
                      "  Shell.Zsh: zsh & fish are missing; see <deps> \"now\"\n"
                      "  Old.Disabled: Disabled\n\n");

  t.write("none.xml", "<testsuite>\n<testcase name=\"A.B\" status=\"run\">\n</testcase>\n</testsuite>\n");
  const auto none = runTool(HEFTSCAN_CMAKE, {"-DJUNIT=" + t.path("none.xml"), "-P",
                                             kSourceDir + "/cmake/skipped_tests.cmake"});
  EXPECT_EQ(none.ExitStatus, 0) << describe(none);
  EXPECT_EQ(none.Err, "No test was skipped.\n");
}

}  // namespace
}  // namespace heftscan
