#include "output/progress.h"

#include <chrono>
#include <initializer_list>

#include "common/text.h"
#include "output/size_text.h"

namespace heftscan {

std::string shortenPath(std::string_view path, std::size_t maxLen) {
  if (path.size() <= maxLen) return std::string(path);
  std::string shown(path.substr(0, maxLen > 3 ? maxLen - 3 : 0));
  shown += "...";
  return shown;
}

std::string progressLine(const progressUpdate& u) {
  // After the cut, so a lone C1 byte left by cutting a character is caught too.
  const std::string shown = terminalSafe(shortenPath(u.CurrentDir, kShownDirLength));
  const std::size_t chars = utf8Length(shown);
  const std::string pad(chars < kShownDirLength ? kShownDirLength - chars : 0, ' ');
  const std::string dirs = std::to_string(u.NumDirs), size = formatSize(u.BytesTotal);
  std::string line;
  for (const std::string_view piece : std::initializer_list<std::string_view>{
           kCyan,   "Scanning:", kReset, " ",  kBold, shown,  pad,     kReset, " | ", kYellow,
           "Dirs:", kReset,      " ",    dirs, " | ", kGreen, "Size:", kReset, " ",   size})
    line += piece;
  return line;
}

std::string fitToColumns(std::string line, std::size_t columns) {
  // A character takes at least one byte: a line shorter in bytes than the
  // width fits without being decoded.
  if (columns == 0 || line.size() < columns) return line;
  const std::size_t budget = columns - 1;
  std::size_t shown = 0;
  std::size_t keep = 0;  // the end of the last character that fits
  bool colourOn = false;
  bool colourOnAtKeep = false;
  std::size_t pos = 0;
  while (pos < line.size()) {
    if (line[pos] == '\x1b') {
      // ESC '[', parameters, one final byte in 0x40..0x7e.
      std::size_t end = pos + 1;
      if (end < line.size() && line[end] == '[') ++end;
      const std::size_t params = end;
      while (end < line.size() && (line[end] < 0x40 || line[end] > 0x7e)) ++end;
      if (end < line.size() && line[end] == 'm') {
        const std::string_view p(line.data() + params, end - params);
        colourOn = !(p.empty() || p == "0");
      }
      pos = end + 1;
      continue;
    }
    if (shown == budget) {
      line.resize(keep);
      if (colourOnAtKeep) line += kReset;
      return line;
    }
    char32_t cp = 0;
    (void)decodeUtf8(line, pos, cp);
    ++shown;
    keep = pos;
    colourOnAtKeep = colourOn;
  }
  return line;
}

void progressReporter(const StopRequest& ctx, BoundedQueue<progressUpdate>& progChan,
                      Handoff<bool>& done, OutputSink& out) {
  progressReporterWithClock<std::chrono::steady_clock>(ctx, progChan, done, out);
}

}  // namespace heftscan
