// The shell completions, asked the way each shell asks them: bash's function
// called with COMP_WORDS and COMP_CWORD set, zsh completing typed lines in a
// terminal, fish's `complete -C`. Every shell must give the same answers, and
// they follow the option parser: options until the first argument or "--",
// then the directory, then nothing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/tools.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace heftscan {
namespace {

using testing::describe;
using testing::findProgram;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::readWhole;
using testing::runTool;
using testing::TempTree;

// Runs one table of typed lines through bash, zsh and fish and compares each shell's candidates
// with the same expected set, so order and repeats don't matter. bash gets a fresh process for
// each row. zsh and fish take all rows in one process and print a block for each, which blocks()
// splits by typed line and expectRows() looks up again. Before the comparison, small cleaning
// functions remove what each shell adds, such as escapes, descriptions or a trailing slash. The
// last test leaves the table aside and checks that each shell finds the installed files by itself.
const std::string kSourceDir = HEFTSCAN_SOURCE_DIR;
const std::string kBuildDir = HEFTSCAN_BUILD_DIR;
const std::string kBashCompletion = kSourceDir + "/completions/heftscan.bash";
const std::string kFishCompletion = kSourceDir + "/completions/heftscan.fish";
const char* const kBashCompletionLibrary = "/usr/share/bash-completion/bash_completion";

using Answers = std::set<std::string>;

// A lone "-" has to bring up both spellings of each option, while "--" narrows the answer to the
// second row.
const Answers kOptions = {"-help",    "-top",    "-slow-threshold",  "-version",  "-exclude",
                          "--help",   "--top",   "--slow-threshold", "--version", "--exclude"};
const Answers kDirectories = {"-dash", "alpha", "beta", "with space"};

struct Row {
  std::string Line;  // what is typed, up to the cursor
  Answers Expected;
};

// A blank at the end of Line matters: "heftscan a" completes the word "a", while "heftscan alpha "
// starts a new, empty word. An empty Expected means the shell must offer nothing. Line is also the
// key under which expectRows() finds the answers, so each line should stand here once.
const std::vector<Row> kRows = {
    {"heftscan -", kOptions},
    {"heftscan --", {"--help", "--top", "--slow-threshold", "--version", "--exclude"}},
    {"heftscan --sl", {"--slow-threshold"}},
    {"heftscan -v", {"-version"}},
    {"heftscan ", kDirectories},
    {"heftscan a", {"alpha"}},
    {"heftscan -exclude ", kDirectories},
    {"heftscan --exclude b", {"beta"}},
    {"heftscan -exclude -", {"-dash"}},
    {"heftscan -exclude=", kDirectories},
    {"heftscan --exclude=w", {"with space"}},
    {"heftscan -top ", {}},
    {"heftscan -top=", {}},
    {"heftscan -slow-threshold ", {"2s", "500ms", "1m"}},
    {"heftscan --slow-threshold=5", {"500ms"}},
    {"heftscan -top 5 -", kOptions},
    {"heftscan -top=5 --ex", {"--exclude"}},
    {"heftscan -help -", kOptions},
    {"heftscan -exclude alpha -top 3 ", kDirectories},
    {"heftscan alpha -", {}},
    {"heftscan alpha ", {}},
    {"heftscan -top 5 alpha --t", {}},
    {"heftscan -- ", kDirectories},
    {"heftscan -- -", {"-dash"}},
    {"heftscan -- alpha ", {}},
    {"heftscan - ", {}},
};

// Directories to offer, one that looks like an option, and a file that must
// never be offered.
class CompletionTree : public TempTree {
 public:
  CompletionTree() {
    dir("alpha/inner");
    dir("beta");
    dir("with space");
    dir("-dash");
    // Answers are compared as whole sets, so offering this file fails every row that expects
    // directories.
    file("notes.txt", 10);
  }
};

// The candidate as a directory name or option: no trailing slash.
std::string plain(std::string answer) {
  // The size check keeps a bare "/" from becoming an empty string.
  if (answer.size() > 1 && answer.back() == '/') answer.pop_back();
  return answer;
}

// Splits "== <line>" blocks of candidates, one a line.
std::map<std::string, Answers> blocks(const std::string& out,
                                      std::string (*clean)(const std::string& line,
                                                           const std::string& answer)) {
  std::map<std::string, Answers> found;
  std::istringstream in(out);
  std::string current;
  for (std::string l; std::getline(in, l);) {
    // With position 0, rfind is a prefix test. A candidate that itself began with "== " would be
    // taken for a new block.
    if (l.rfind("== ", 0) == 0) {
      current = l.substr(3);
      // Creates the entry even when no candidate follows. A line answered with nothing thus
      // differs from a line the shell never reached, which expectRows() fails on.
      found[current];
    } else if (!l.empty()) {
      found[current].insert(clean(current, l));
    }
  }
  return found;
}

void expectRows(const std::map<std::string, Answers>& found, const std::string& raw) {
  for (const auto& row : kRows) {
    SCOPED_TRACE("\"" + row.Line + "\"");
    const auto it = found.find(row.Line);
    // A missing block ends this function, so the rows after it go unchecked; the raw output shows
    // how far the shell got.
    ASSERT_NE(it, found.end()) << raw;
    EXPECT_EQ(it->second, row.Expected);
  }
}

// The words bash hands the function: split at blanks and, with the default
// COMP_WORDBREAKS, around every "=".
std::vector<std::string> bashWords(const std::string& line, bool splitAtEquals) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; std::getline(in, w, ' ');) words.push_back(w);
  // getline yields no last empty field, so "heftscan " would give one word only. The empty word
  // added here is the one under the cursor.
  if (!line.empty() && line.back() == ' ') words.emplace_back();
  if (!splitAtEquals) return words;
  std::vector<std::string> split;
  for (const auto& w : words) {
    std::size_t start = 0;
    // "-exclude=b" becomes "-exclude", "=", "b". "-exclude=" becomes "-exclude", "=" with no empty
    // word after it, so the cursor is then on the "=" itself.
    for (std::size_t eq; (eq = w.find('=', start)) != std::string::npos; start = eq + 1) {
      if (eq > start) split.push_back(w.substr(start, eq - start));
      split.emplace_back("=");
    }
    // The test for an empty w keeps the cursor's empty word, which has no characters left to copy
    // and would otherwise be lost.
    if (start < w.size() || w.empty()) split.push_back(w.substr(start));
  }
  return split;
}

// Completes the last of the words, since COMP_CWORD is the argument count less one; words must
// therefore not be empty. The "bash" after the script fills $0, so the completion file is $1 and
// the directory $2, and shift 2 leaves just the words. The count guards printf, which would print
// a blank line for an empty array, and lines() would take that for a candidate. The closing exit 0
// keeps a false count from looking like a failure; only a failed source or cd exits with 1.
ProcessResult bashComplete(const std::string& dir, const std::vector<std::string>& words) {
  std::vector<std::string> args = {
      "--norc", "--noprofile", "-c",
      "source \"$1\" && cd \"$2\" || exit 1; shift 2\n"
      "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMP_LINE=\"$*\"; "
      "COMP_POINT=${#COMP_LINE}\n"
      "_heftscan; (( ${#COMPREPLY[@]} )) && printf '%s\\n' \"${COMPREPLY[@]}\"; exit 0",
      "bash", kBashCompletion, dir};
  args.insert(args.end(), words.begin(), words.end());
  return runTool("bash", args);
}

Answers lines(const std::string& out) {
  Answers found;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) found.insert(plain(l));
  return found;
}

TEST(Completion, BashAnswersAsTheParserReads) {
  CompletionTree tree;
  for (const auto& row : kRows) {
    SCOPED_TRACE("\"" + row.Line + "\"");
    const auto r = bashComplete(tree.root(), bashWords(row.Line, true));
    ASSERT_EQ(r.ExitStatus, 0) << describe(r);
    // The script ends with exit 0 whatever _heftscan returns, so an error inside the function
    // shows up here and not in the status.
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(lines(r.Out), row.Expected);
  }
}

// Without "=" in COMP_WORDBREAKS bash replaces the whole word, so the
// answers keep the option in front of the value.
TEST(Completion, BashKeepsTheOptionWhenEqualsDoesNotBreakWords) {
  CompletionTree tree;
  // These rows are apart from kRows because the "-option=" in front is part of the expected
  // answer. With splitting off, "-exclude=b" reaches the function as a single word.
  const std::vector<Row> rows = {
      {"heftscan -exclude=b", {"-exclude=beta"}},
      {"heftscan --exclude=", {"--exclude=-dash", "--exclude=alpha", "--exclude=beta",
                               "--exclude=with space"}},
      {"heftscan --slow-threshold=5", {"--slow-threshold=500ms"}},
      {"heftscan -top=", {}},
      {"heftscan alpha -exclude=", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("\"" + row.Line + "\"");
    const auto r = bashComplete(tree.root(), bashWords(row.Line, false));
    ASSERT_EQ(r.ExitStatus, 0) << describe(r);
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(lines(r.Out), row.Expected);
  }
}

std::string zshClean(const std::string&, const std::string& answer) {
  std::string unescaped;
  for (std::size_t i = 0; i < answer.size(); ++i) {
    if (answer[i] == '\\' && i + 1 < answer.size()) ++i;
    unescaped += answer[i];
  }
  return plain(unescaped);
}

TEST(Completion, ZshAnswersAsTheParserReads) {
  const auto zsh = findProgram("zsh");
  // The test must not go on without zsh, as the optional is dereferenced below without a check.
  HEFTSCAN_REQUIRE_TOOL(zsh, "zsh");
  CompletionTree tree;
  std::vector<std::string> args = {"-f", kSourceDir + "/tests/e2e/zsh_complete.zsh",
                                   kSourceDir + "/completions", tree.root()};
  for (const auto& row : kRows) args.push_back(row.Line);
  ProcessOptions o;
  // One process answers all the rows, so the limit covers the whole table and not a single
  // completion.
  o.Timeout = std::chrono::minutes(3);
  const auto r = runTool(*zsh, args, o);
  ASSERT_EQ(r.ExitStatus, 0) << describe(r);
  EXPECT_EQ(r.Err, "");
  expectRows(blocks(r.Out, zshClean), r.Out);
}

// fish puts the "-option=" of the word in front of each value.
std::string fishClean(const std::string& line, const std::string& answer) {
  // fish prints a description after a tab. Without a tab, find gives npos and substr keeps the
  // whole answer.
  std::string text = answer.substr(0, answer.find('\t'));
  const std::string word = line.substr(line.rfind(' ') + 1);
  const auto eq = word.find('=');
  // Compares only up to and including the "=", as the value typed so far may be partial. For
  // "--slow-threshold=5" the prefix is "--slow-threshold=", so "--slow-threshold=500ms" becomes
  // "500ms".
  if (eq != std::string::npos && text.rfind(word.substr(0, eq + 1), 0) == 0)
    text.erase(0, eq + 1);
  return plain(text);
}

// $argv[1] is the directory, which the prelude must use, and the typed lines start at $argv[2].
// Each line is echoed after "== " to give the headings blocks() splits at.
std::string fishScript(const std::string& prelude) {
  return prelude +
         "\nfor line in $argv[2..-1]\n  echo \"== $line\"\n  complete -C\"$line\"\nend";
}

TEST(Completion, FishAnswersAsTheParserReads) {
  const auto fish = findProgram("fish");
  HEFTSCAN_REQUIRE_TOOL(fish, "fish");
  CompletionTree tree;
  std::vector<std::string> args = {
      "--no-config", "-c",
      fishScript("source " + kFishCompletion + "; and cd $argv[1]; or exit 1"), tree.root()};
  for (const auto& row : kRows) args.push_back(row.Line);
  const auto r = runTool(*fish, args);
  ASSERT_EQ(r.ExitStatus, 0) << describe(r);
  EXPECT_EQ(r.Err, "");
  expectRows(blocks(r.Out, fishClean), r.Out);
}

// Each shell finds the file where `make install` puts it, on its own: the
// bash-completion loader by the command name, zsh's compinit by the #compdef
// line in site-functions, fish by the vendor directory under XDG_DATA_DIRS
// for a heftscan in PATH.
TEST(Completion, ShellsLoadTheInstalledFiles) {
  // "Unspecified" is the component CMake gives to install rules that name none.
  TempTree prefix;
  // A component of its own, so this install writes a manifest of its own.
  const auto install = runTool(HEFTSCAN_CMAKE, {"--install", kBuildDir, "--prefix",
                                                prefix.root(), "--component", "Unspecified"});
  ASSERT_EQ(install.ExitStatus, 0) << describe(install);
  const std::string share = prefix.path("share");
  std::vector<std::string> missing;

  // A shell that isn't there is noted in missing rather than ending the test, so the others are
  // still checked.
  if (::access(kBashCompletionLibrary, R_OK) == 0) {
    ProcessOptions o;
    o.Env["XDG_DATA_DIRS"] = share;
    // Points the loader's user directory into the temporary prefix, so a completion in the user's
    // own home can't answer in place of the installed one.
    o.Env["BASH_COMPLETION_USER_DIR"] = prefix.path("none");
    const auto r = runTool(
        "bash",
        {"--norc", "--noprofile", "-c",
         std::string("source ") + kBashCompletionLibrary +
             " && __load_completion heftscan && complete -p heftscan"},
        o);
    EXPECT_EQ(r.ExitStatus, 0) << describe(r);
    EXPECT_EQ(r.Out, "complete -F _heftscan heftscan\n") << describe(r);
    EXPECT_EQ(r.Err, "");
  } else {
    missing.emplace_back("bash-completion");
  }

  if (const auto zsh = findProgram("zsh")) {
    ProcessOptions o;
    o.Timeout = std::chrono::minutes(2);
    // compinit's -u accepts directories it would otherwise ask about, and -D keeps it from writing
    // a dump file. The printed entry shows that the command is registered; autoload +X then loads
    // the function without running it, and as the last command it sets the exit status.
    const auto r = runTool(*zsh, {"-f", "-c",
                                  "fpath=(" + share +
                                      "/zsh/site-functions $fpath); autoload -Uz compinit; "
                                      "compinit -u -D; print -r -- $_comps[heftscan]; "
                                      "autoload +X _heftscan"},
                           o);
    EXPECT_EQ(r.ExitStatus, 0) << describe(r);
    EXPECT_EQ(r.Out, "_heftscan\n") << describe(r);
    EXPECT_EQ(r.Err, "");
  } else {
    missing.emplace_back("zsh");
  }

  if (const auto fish = findProgram("fish")) {
    ProcessOptions o;
    const char* path = std::getenv("PATH");
    o.Env["PATH"] = prefix.path("bin") + ":" + (path ? path : "/usr/bin:/bin");
    o.Env["XDG_DATA_DIRS"] = share;
    // Home, config and data all lie under the prefix, so the user's own fish settings and
    // completions stay out of the answer.
    o.Env["HOME"] = prefix.path("home");
    o.Env["XDG_CONFIG_HOME"] = prefix.path("home/config");
    o.Env["XDG_DATA_HOME"] = prefix.path("home/data");
    const auto r = runTool(*fish, {"-c", "complete -C'heftscan --ver'"}, o);
    EXPECT_EQ(r.ExitStatus, 0) << describe(r);
    // This is fish's raw answer, not passed through fishClean(), so the tab and the description
    // are checked too.
    EXPECT_EQ(r.Out, "--version\tShow the version\n") << describe(r);
    EXPECT_EQ(r.Err, "");
  } else {
    missing.emplace_back("fish");
  }

  // Comes last so that every shell present has been checked first. The empty optional stands for a
  // tool that wasn't found.
  for (const auto& tool : missing) HEFTSCAN_REQUIRE_TOOL(std::optional<std::string>{}, tool);
}

}  // namespace
}  // namespace heftscan
