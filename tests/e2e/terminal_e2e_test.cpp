// The built binary on a real terminal: tmux gives it a pane of a chosen
// width, records every byte the pane receives, and afterwards shows what is
// left on the screen. A status line wider than the pane would wrap and leave
// its upper rows behind, since a redraw clears only the row it starts on;
// names in a script of wide characters take two columns a character.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/display_width.h"
#include "common/text.h"
#include "e2e/tools.h"
#include "output/colors.h"
#include "support/process.h"
#include "support/run_output.h"
#include "support/temp_tree.h"

namespace heftscan {
namespace {

using namespace std::chrono_literals;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::TempTree;

constexpr std::string_view kEndMarker = "heftscan exited with ";

std::string shellQuoted(std::string_view s) {
  std::string q = "'";
  for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// `s` without its escape sequences (ESC '[' ... final byte).
std::string withoutEscapes(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\x1b') {
      out += s[i];
      continue;
    }
    i += i + 1 < s.size() && s[i + 1] == '[' ? 2u : 1u;
    while (i < s.size() && (s[i] < 0x40 || s[i] > 0x7e)) ++i;
  }
  return out;
}

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string l; std::getline(in, l);) {
    while (!l.empty() && (l.back() == ' ' || l.back() == '\r')) l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

// The status lines among the bytes a run wrote: what follows each clear-line
// sequence and starts with the coloured "Scanning:", or on a narrow terminal
// with the coloured "Dirs:".
std::vector<std::string> statusLines(std::string_view out) {
  const std::string starts[] = {std::string(kCyan) + "Scanning:", std::string(kYellow) + "Dirs:"};
  std::vector<std::string> found;
  for (std::size_t at = out.find(kClearLine); at != std::string_view::npos;) {
    at += kClearLine.size();
    const std::size_t next = out.find(kClearLine, at);
    const std::string_view piece =
        out.substr(at, next == std::string_view::npos ? out.size() - at : next - at);
    for (const std::string& start : starts)
      if (piece.substr(0, start.size()) == start) found.emplace_back(piece);
    at = next;
  }
  return found;
}

// The directory count a status line shows, or -1 when it was cut away.
std::int64_t dirsShown(std::string_view line) {
  const std::string visible = withoutEscapes(line);
  const std::size_t at = visible.find("Dirs: ");
  if (at == std::string::npos) return -1;
  std::int64_t n = -1;
  for (std::size_t i = at + 6; i < visible.size() && visible[i] >= '0' && visible[i] <= '9'; ++i)
    n = (n < 0 ? 0 : n * 10) + (visible[i] - '0');
  return n;
}

// Whether a colour is still on after the last escape sequence of `line`.
bool endsWithColourOn(std::string_view line) {
  const std::size_t esc = line.rfind('\x1b');
  return esc != std::string_view::npos && line.substr(esc, kReset.size()) != kReset;
}

void sparseFile(const std::string& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(::ftruncate(fd, size), 0) << path;
  ::close(fd);
}

// The names of one tree's levels: its top, then the prefixes of the names
// below, each followed by a number.
struct TreeNames {
  std::string Top, First, Second, Leaf;
};

const TreeNames kAsciiNames{"ascii-names", "directory-with-a-long-name-", "sub-directory-", "leaf-"};
// 漢字のフォルダ, 長いディレクトリ名-, サブフォルダ-, 葉っぱ-: two columns a character.
const TreeNames kCjkNames{
    "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\xAE\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80",
    "\xE9\x95\xB7\xE3\x81\x84\xE3\x83\x87\xE3\x82\xA3\xE3\x83\xAC\xE3\x82\xAF\xE3\x83\x88\xE3\x83\xAA"
    "\xE5\x90\x8D-",
    "\xE3\x82\xB5\xE3\x83\x96\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80-",
    "\xE8\x91\x89\xE3\x81\xA3\xE3\x81\xB1-"};

// 60 x 60 x 56 directories below `names.Top`, 205,261 with it: the walk takes
// long enough for several status lines, the later ones with six-digit
// counts. The top holds 5 GiB in a sparse file, so the size reads "5.00 GB".
void buildBigTree(const std::string& parent, const TreeNames& names) {
  const std::string root = parent + "/" + names.Top;
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0) << root;
  sparseFile(root + "/disk.img", off_t{5} << 30);
  const int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(top, 0);
  auto subdir = [](int at, const std::string& name) {
    if (::mkdirat(at, name.c_str(), 0755) != 0) return -1;
    return ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  };
  for (int i = 0; i < 60; ++i) {
    const std::string first = names.First + std::to_string(100 + i);
    const int a = subdir(top, first);
    ASSERT_GE(a, 0) << first;
    // A few sizes apart, so the report's order is fixed.
    if (i < 4) sparseFile(root + "/" + first + "/film.mp4", off_t{i + 1} << 20);
    for (int j = 0; j < 60; ++j) {
      const int b = subdir(a, names.Second + std::to_string(100 + j));
      ASSERT_GE(b, 0);
      for (int k = 0; k < 56; ++k)
        ASSERT_EQ(::mkdirat(b, (names.Leaf + std::to_string(100 + k)).c_str(), 0755), 0);
      ::close(b);
    }
    ::close(a);
  }
  ::close(top);
}

// A tmux server of our own (its own socket, no configuration file) that
// ends with the object.
class Tmux {
 public:
  Tmux(std::string program, std::string socket)
      : program_(std::move(program)), socket_(std::move(socket)) {}
  ~Tmux() { (void)run({"kill-server"}); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  ProcessResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-u", "-f", "/dev/null", "-S", socket_});
    ProcessOptions o;
    o.Env["LC_ALL"] = "C.UTF-8";
    o.Env["TMUX"] = std::nullopt;
    o.Timeout = 30000ms;
    return testing::runProcess(program_, args, o);
  }
  // The command line that runs this tmux with `args` from a shell.
  std::string shellCommand(const std::string& args) const {
    return shellQuoted(program_) + " -u -f /dev/null -S " + shellQuoted(socket_) + " " + args;
  }
  // The whole pane, scrollback included; `joined` puts wrapped rows back together.
  std::string capture(bool joined) const {
    std::vector<std::string> args = {"capture-pane", "-p", "-S", "-", "-E", "-", "-t", "scan"};
    if (joined) args.push_back("-J");
    return run(args).Out;
  }

 private:
  std::string program_;
  std::string socket_;
};

struct PaneRun {
  std::string Raw;     // every byte the pane received
  std::string Screen;  // the rows as shown
  std::string Joined;  // the rows with wrapped ones joined
};

// Runs heftscan on `root` (relative to `dir`, so the status line begins with
// its name) in a detached pane `columns` wide and waits until it has ended and
// the pane shows the end marker.
PaneRun runInPane(const std::string& tmux, int columns, const std::string& dir, const std::string& root,
                  const TempTree& work) {
  PaneRun r;
  TempTree home;
  const Tmux server(tmux, work.path("tmux-" + std::to_string(columns)));
  const std::string rawName = "raw-" + std::to_string(columns);
  const std::string raw = work.path(rawName);
  // Each write into the recording is an event, watched before the file exists.
  const int events = ::inotify_init1(IN_CLOEXEC);
  EXPECT_GE(events, 0);
  if (events < 0) return r;
  ::inotify_add_watch(events, work.root().c_str(), IN_MODIFY | IN_CLOSE_WRITE);
  // The recording starts before heftscan does: the script waits for "go".
  work.write("scan.sh",
             server.shellCommand("wait-for go") + "\ncd " + shellQuoted(dir) + " || exit\n" + "HOME=" +
                 shellQuoted(home.root()) + " " + shellQuoted(testing::heftscanBinary()) + " -top 5 " +
                 shellQuoted(root) + "\necho \"" + std::string(kEndMarker) + "$?\"\nexec sleep 600\n");
  const ProcessResult started =
      server.run({"new-session", "-d", "-s", "scan", "-x", std::to_string(columns), "-y", "50",
                  "sh " + shellQuoted(work.path("scan.sh"))});
  const auto pane = [&]() -> PaneRun {
    EXPECT_EQ(started.ExitStatus, 0) << testing::describe(started);
    if (started.ExitStatus != 0) return r;
    const ProcessResult piped =
        server.run({"pipe-pane", "-o", "-t", "scan", "cat > " + shellQuoted(raw)});
    EXPECT_EQ(piped.ExitStatus, 0) << testing::describe(piped);
    if (piped.ExitStatus != 0) return r;
    (void)server.run({"wait-for", "-S", "go"});
    // tmux passes a pane's output on to the recording after it has shown
    // it: the marker recorded means heftscan is done and the pane shows all.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      r.Raw = testing::readWhole(raw);
      if (r.Raw.find(kEndMarker) != std::string::npos) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd fd{events, POLLIN, 0};
      if (left <= 0ms || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
        ADD_FAILURE() << "the pane never showed the end marker";
        break;
      }
      char buf[4096];
      (void)::read(events, buf, sizeof buf);
    }
    r.Joined = server.capture(true);
    r.Screen = server.capture(false);
    EXPECT_NE(r.Joined.find(kEndMarker), std::string::npos) << r.Joined;
    return r;
  }();
  ::close(events);
  return pane;
}

TEST(TerminalWidth, StatusLineKeepsItsCountersAndLeavesNoRowBehind) {
  const auto tmux = testing::findProgram("tmux");
  HEFTSCAN_REQUIRE_TOOL(tmux, "tmux (it gives heftscan a terminal of a chosen width)");
  // Two hundred thousand directories cost little in memory; on a disk
  // their removal takes far longer.
  struct stat shm {};
  const bool memory =
      ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && ::access("/dev/shm", W_OK) == 0;
  const TempTree work;

  for (const TreeNames* names : {&kAsciiNames, &kCjkNames}) {
    SCOPED_TRACE(names->Top);
    const TempTree tree = memory ? TempTree("/dev/shm") : TempTree();
    buildBigTree(tree.root(), *names);
    ASSERT_FALSE(HasFatalFailure());
    // Through a pipe: the status lines as they are, uncut, and the report the
    // pane must show.
    const TempTree home;
    testing::ProcessOptions o = testing::withHome(home.root());
    o.WorkingDirectory = tree.root();
    const ProcessResult piped = testing::runHeftscanBinary({"-top", "5", names->Top}, o);
    ASSERT_EQ(piped.ExitStatus, 0) << piped.Err;
    const auto report = testing::withoutProgressLine(piped.Out);
    ASSERT_TRUE(report) << piped.Out;
    for (const std::string& line : statusLines(piped.Out)) {
      const std::string visible = withoutEscapes(line);
      const std::size_t dirsAt = visible.find(" | Dirs: ");
      ASSERT_NE(dirsAt, std::string::npos) << visible;
      // "Scanning: " and the whole 40-character field, then the size.
      EXPECT_EQ(utf8Length(visible.substr(0, dirsAt)), 50u) << visible;
      EXPECT_TRUE(visible.ends_with(" GB")) << visible;
    }
    const std::vector<std::string> want = linesOf(withoutEscapes(*report));

    // 120 holds the whole line; from 60 down the directory narrows, below
    // about 55 it goes.
    for (const int columns : {40, 50, 60, 80, 120}) {
      SCOPED_TRACE(std::to_string(columns) + " columns");
      const PaneRun r = runInPane(*tmux, columns, tree.root(), names->Top, work);
      const std::vector<std::string> drawn = statusLines(r.Raw);
      ASSERT_GE(drawn.size(), 2u) << "the walk ended before the line was drawn twice:\n" << r.Raw;
      std::int64_t mostDirs = -1;
      for (const std::string& line : drawn) {
        SCOPED_TRACE(line);
        const std::string visible = withoutEscapes(line);
        EXPECT_LE(displayWidth(visible), static_cast<std::size_t>(columns - 1));
        EXPECT_FALSE(endsWithColourOn(line));
        EXPECT_GE(dirsShown(line), 0);
        EXPECT_NE(visible.find(" | Size: "), std::string::npos);
        EXPECT_TRUE(visible.ends_with(" GB") || visible.ends_with(" MB") || visible.ends_with(" KB"));
        // Where the directory is shown, it begins with the name scanned.
        if (columns >= 60) {
          EXPECT_TRUE(visible.starts_with("Scanning: " + names->Top.substr(0, 6)));
        }
        if (columns == 120) {
          EXPECT_EQ(utf8Length(visible.substr(0, visible.find(" | Dirs: "))), 50u);
        }
        mostDirs = std::max(mostDirs, dirsShown(line));
      }
      if (columns == 120) {
        EXPECT_GE(mostDirs, 100000) << "no status line with a six-digit count was drawn";
      }

      const std::vector<std::string> rows = linesOf(r.Screen);
      EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                              [](const std::string& row) {
                                return row.find("Scanning:") != std::string::npos ||
                                       row.find("Dirs:") != std::string::npos;
                              }),
                0)
          << "status rows were left behind:\n"
          << r.Screen;
      // The report, each wrapped row joined again, exactly as the pipe got it.
      std::vector<std::string> shown = linesOf(r.Joined);
      const auto end = std::find_if(shown.begin(), shown.end(), [](const std::string& l) {
        return l.find(kEndMarker) != std::string::npos;
      });
      ASSERT_NE(end, shown.end()) << r.Joined;
      EXPECT_EQ(*end, std::string(kEndMarker) + "0");
      shown.erase(end, shown.end());
      EXPECT_EQ(shown, want) << r.Joined;
    }
  }
}

}  // namespace
}  // namespace heftscan
