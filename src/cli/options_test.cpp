/*
 * Runs parseArgs on literal argument lists and compares the outcome, the options and the exact
 * error text. Most tests are tables of cases: accepted command lines, help and version requests,
 * boolean spellings, the number syntax of -top, and error messages. The last two tests check the
 * layout of the usage text and the version line. No state is shared, since each case parses its
 * own list from scratch.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/version.h"

namespace heftscan {
namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;

// Brackets keep empty arguments and inner spaces visible in a failure trace: {"-top", "3"} becomes
// "[-top][3]".
std::string joined(const Args& args) {
  std::string s;
  for (const std::string& a : args) s += "[" + a + "]";
  return s;
}

TEST(Options, FillsOptionsAndDirectory) {
  const struct {
    Args In;
    std::int32_t Top;
    // The literals in the table convert to nanoseconds without loss, so "1m30s" can be compared
    // with 90s.
    std::chrono::nanoseconds Slow;
    std::vector<std::string> Exclude;
    // Optional, so that an empty argument given as the directory differs from no directory at all.
    std::optional<std::string> Directory;
  } cases[] = {
      {{}, 15, 2s, {}, std::nullopt},
      {{"/data"}, 15, 2s, {}, "/data"},
      {{"-top", "3", "/data"}, 3, 2s, {}, "/data"},
      {{"--top", "3"}, 3, 2s, {}, std::nullopt},
      {{"-top=3"}, 3, 2s, {}, std::nullopt},
      {{"--top=3", "a", "b"}, 3, 2s, {}, "a"},
      {{"-top", "1", "--top=2"}, 2, 2s, {}, std::nullopt},
      {{"-top", "-5"}, -5, 2s, {}, std::nullopt},  // the next argument, dash or not
      {{"-top=0"}, 0, 2s, {}, std::nullopt},
      // Options after the directory are arguments and are ignored.
      {{"/data", "--top", "5"}, 15, 2s, {}, "/data"},
      {{"-", "-top", "5"}, 15, 2s, {}, "-"},
      {{"--", "-odd-name"}, 15, 2s, {}, "-odd-name"},
      {{"-top", "4", "--", "--", "-top"}, 4, 2s, {}, "--"},
      {{"", "-top", "5"}, 15, 2s, {}, ""},
      {{"-slow-threshold", "500ms"}, 15, 500ms, {}, std::nullopt},
      {{"--slow-threshold=1m30s", "x"}, 15, 90s, {}, "x"},
      {{"-slow-threshold=0", "-slow-threshold", "-1.5s"}, 15, -1500ms, {}, std::nullopt},
      {{"-exclude", "/a", "-exclude", "/b", "/"}, 15, 2s, {"/a", "/b"}, "/"},
      {{"-exclude=", "--exclude", " a, b ", "-exclude=x=y", "-exclude", "-top", "-exclude", "/a"},
       15,
       2s,
       {"", " a, b ", "x=y", "-top", "/a"},
       std::nullopt},
      {{"-help=false", "-version=0", "d"}, 15, 2s, {}, "d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.In));
    const ParsedArgs r = parseArgs(c.In);
    // An ASSERT leaves the whole test at the first failure, since the options mean nothing after a
    // parse error. The streamed ErrorText then tells why parsing stopped.
    ASSERT_EQ(r.Outcome, ParseOutcome::Run) << r.ErrorText;
    EXPECT_EQ(r.Opts.top, c.Top);
    EXPECT_EQ(r.Opts.slowThreshold, c.Slow);
    EXPECT_EQ(r.Opts.exclude, c.Exclude);
    EXPECT_EQ(r.Opts.directory, c.Directory);
    // Holds for the "-help=false" row too: switching a request off must leave an ordinary run.
    EXPECT_FALSE(r.Opts.help);
    EXPECT_FALSE(r.Opts.version);
  }
}

// Covers which request wins and when parsing stops. "-h" returns before "-bogus" is read, -help
// beats -version in either order, and after a directory, "-" or "--" a help option is just an
// ignored or positional argument.
TEST(Options, HelpAndVersionRequests) {
  const struct {
    Args In;
    ParseOutcome Out;
  } cases[] = {
      {{"-h"}, ParseOutcome::Usage},
      {{"--h"}, ParseOutcome::Usage},
      {{"-h=anything"}, ParseOutcome::Usage},
      {{"-h="}, ParseOutcome::Usage},
      {{"-h", "-bogus"}, ParseOutcome::Usage},  // stops at -h
      {{"-top", "5", "-h"}, ParseOutcome::Usage},
      {{"-help"}, ParseOutcome::Usage},
      {{"--help", "/data"}, ParseOutcome::Usage},
      {{"-help", "false"}, ParseOutcome::Usage},  // "false" is the directory
      {{"-version"}, ParseOutcome::Version},
      {{"--version=true", "/x"}, ParseOutcome::Version},
      {{"-version", "-help"}, ParseOutcome::Usage},
      {{"-help", "-version"}, ParseOutcome::Usage},
      {{"-help", "-help=false", "-version"}, ParseOutcome::Version},
      {{"-version", "-version=f"}, ParseOutcome::Run},
      {{"/data", "-help"}, ParseOutcome::Run},
      {{"-", "-h"}, ParseOutcome::Run},
      {{"--", "-help"}, ParseOutcome::Run},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.In));
    const ParsedArgs r = parseArgs(c.In);
    EXPECT_EQ(r.Outcome, c.Out) << r.ErrorText;
    // ErrorText must stay empty here, as only the Error outcome carries a message.
    EXPECT_EQ(r.ErrorText, "");
  }
}

TEST(Options, BooleanSpellings) {
  for (const char* s : {"1", "t", "T", "TRUE", "true", "True"}) {
    SCOPED_TRACE(s);
    // The leading "-help=false" checks as well that a later value replaces an earlier one.
    const ParsedArgs r = parseArgs({"-help=false", std::string("-help=") + s});
    EXPECT_EQ(r.Outcome, ParseOutcome::Usage) << r.ErrorText;
  }
  for (const char* s : {"0", "f", "F", "FALSE", "false", "False"}) {
    SCOPED_TRACE(s);
    // Both requests are on before the spelling under test turns help off. Version therefore proves
    // it was read as false: an ignored value would give Usage, a rejected one Error.
    const ParsedArgs r = parseArgs({"-version", "-help", std::string("-help=") + s});
    EXPECT_EQ(r.Outcome, ParseOutcome::Version) << r.ErrorText;
  }
  // Mixed case, surrounding spaces, other words and other numbers are all refused, and so is an
  // empty value after '='.
  for (const char* s : {"", "yes", "no", "on", "TRue", "fALSE", "2", "01", " true", "true "}) {
    SCOPED_TRACE(s);
    const ParsedArgs r = parseArgs({std::string("-version=") + s});
    EXPECT_EQ(r.Outcome, ParseOutcome::Error);
    // None of these spellings holds a character that quote() would escape, so the expected text
    // can be joined directly.
    EXPECT_EQ(r.ErrorText,
              std::string("invalid boolean value \"") + s + "\" for -version: parse error");
  }
}

// The accepted rows go up to both ends of the 32-bit range in several bases; the rejected ones
// start just beyond them. The lowest value is written as -2147483647 - 1 because the literal
// 2147483648 does not fit a 32-bit int.
TEST(Options, TopIsASigned32BitIntegerWithBasePrefixes) {
  const struct {
    std::string In;
    std::int32_t Value;
  } accepted[] = {
      {"0", 0},
      {"-0", 0},
      {"+7", 7},
      {"15", 15},
      {"-5", -5},
      {"00", 0},
      {"010", 8},
      {"-010", -8},
      {"0x10", 16},
      {"0X1f", 31},
      {"0xAbC", 0xABC},
      {"0o17", 15},
      {"0O17", 15},
      {"0b101", 5},
      {"0B1", 1},
      {"1_000", 1000},
      {"0x_ff", 255},
      {"0_7", 7},
      {"0b1_0", 2},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"0x7fffffff", 2147483647},
      {"-0x80000000", -2147483647 - 1},
      {"0017777777777", 2147483647},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.In);
    // Passes the number as a separate argument, so "-5" and "-0x80000000" also show that a leading
    // dash does not turn a value into an option.
    const ParsedArgs r = parseArgs({"-top", c.In});
    ASSERT_EQ(r.Outcome, ParseOutcome::Run) << r.ErrorText;
    EXPECT_EQ(r.Opts.top, c.Value);
  }

  const struct {
    std::string In;
    // Separates malformed text from a number that is too large. "08" is malformed because the
    // leading 0 selects octal, while "1_000_000_000_000" is well formed and fails only on its
    // range.
    const char* Reason;
  } rejected[] = {
      {"", "parse error"},
      {"1e3", "parse error"},
      {"abc", "parse error"},
      {"1.0", "parse error"},
      {" 1", "parse error"},
      {"1 ", "parse error"},
      {"-", "parse error"},
      {"+", "parse error"},
      {"--1", "parse error"},
      {"+-1", "parse error"},
      {"08", "parse error"},
      {"0x", "parse error"},
      {"0b", "parse error"},
      {"0b2", "parse error"},
      {"0o8", "parse error"},
      {"0xg", "parse error"},
      {"0x-1", "parse error"},
      {"_1", "parse error"},
      {"1_", "parse error"},
      {"1__0", "parse error"},
      {"0x_", "parse error"},
      {"0_", "parse error"},
      {"99999999999x", "parse error"},  // malformed wins over too large
      {"2147483648", "value out of range"},
      {"-2147483649", "value out of range"},
      {"0x80000000", "value out of range"},
      {"4294967296", "value out of range"},
      {"1_000_000_000_000", "value out of range"},
      {"99999999999999999999999999999999", "value out of range"},
  };
  for (const auto& c : rejected) {
    SCOPED_TRACE(c.In);
    // Uses the '=' form, so the other way of giving a value is covered as well, including the
    // empty one.
    const ParsedArgs r = parseArgs({"-top=" + c.In});
    EXPECT_EQ(r.Outcome, ParseOutcome::Error);
    EXPECT_EQ(r.ErrorText, "invalid value \"" + c.In + "\" for flag -top: " + c.Reason);
  }
}

// Pins the full wording. Option names appear with one dash even when typed with two, whereas a
// "bad flag syntax" message repeats the argument as given.
TEST(Options, ErrorMessages) {
  const struct {
    Args In;
    // Raw string literals show a message as the user sees it: the tab in the input is expected as
    // a backslash and a t, the byte 0xFF as \xff.
    std::string Message;
  } cases[] = {
      {{"-bogus"}, "flag provided but not defined: -bogus"},
      {{"--bogus=1", "/data"}, "flag provided but not defined: -bogus"},
      {{"-Top", "1"}, "flag provided but not defined: -Top"},
      {{"-top\n=1"}, "flag provided but not defined: -top\n"},
      {{"-help", "-bogus"}, "flag provided but not defined: -bogus"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"-="}, "bad flag syntax: -="},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-top"}, "flag needs an argument: -top"},
      {{"-top", "1", "--slow-threshold"}, "flag needs an argument: -slow-threshold"},
      {{"-exclude"}, "flag needs an argument: -exclude"},
      {{"-slow-threshold", "5x"}, R"(invalid value "5x" for flag -slow-threshold: parse error)"},
      {{"-slow-threshold", "5"}, R"(invalid value "5" for flag -slow-threshold: parse error)"},
      {{"-slow-threshold="}, R"(invalid value "" for flag -slow-threshold: parse error)"},
      {{"-slow-threshold", "9223372036854775808ns"},
       R"(invalid value "9223372036854775808ns" for flag -slow-threshold: parse error)"},
      {{"-top", "1e3"}, R"(invalid value "1e3" for flag -top: parse error)"},
      {{"-top", "tab\there \"q\" \\ \xFF"},
       R"(invalid value "tab\there \"q\" \\ \xff" for flag -top: parse error)"},
      {{"-help=yes"}, R"(invalid boolean value "yes" for -help: parse error)"},
      {{"--version=\x7f"}, R"(invalid boolean value "\x7f" for -version: parse error)"},
      // The first bad argument decides.
      {{"-bogus", "-top"}, "flag provided but not defined: -bogus"},
      {{"-top", "x", "-bogus"}, R"(invalid value "x" for flag -top: parse error)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.In));
    const ParsedArgs r = parseArgs(c.In);
    // A row with two bad arguments passes only if the message names the first, because parsing
    // ends there.
    EXPECT_EQ(r.Outcome, ParseOutcome::Error);
    EXPECT_EQ(r.ErrorText, c.Message);
  }
}

TEST(Options, UsageTextHasSevenLinesWithAlignedContinuations) {
  const std::string text = usageText();
  ASSERT_FALSE(text.empty());
  // The splitting loop relies on this. Without a final line feed, find() would return npos, end +
  // 1 would wrap to 0, and the loop would start over without end.
  ASSERT_EQ(text.back(), '\n');
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    // Cuts the line without its line feed, so the blank fourth line is stored as an empty string.
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Has to stop the test on a mismatch, because the checks below index into lines.
  ASSERT_EQ(lines.size(), 7u);
  // rfind with position 0 can only match at the start, which makes this a test for a prefix.
  EXPECT_EQ(lines[0].rfind("Usage: heftscan [directory] ", 0), 0u);
  // The continuation lines must begin with exactly this many spaces, so a change to the usage text
  // has to keep them in step.
  const std::string indent(25, ' ');
  EXPECT_EQ(lines[1], indent + "[--exclude <path>] (repeatable)");
  EXPECT_EQ(lines[2], indent + "[--help] [--version]");
  EXPECT_EQ(lines[3], "");
}

TEST(Options, VersionLineNamesTheBuiltVersion) {
  EXPECT_EQ(versionLine(), std::string("heftscan version: ") + kVersion + "\n");
  // The comparison above would also hold for an empty version, so this one demands some text.
  // EXPECT_STRNE compares the characters, not the pointers.
  EXPECT_STRNE(kVersion, "");
}

}  // namespace
}  // namespace heftscan
