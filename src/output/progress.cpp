#include "output/progress.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>

#include "common/display_width.h"
#include "common/text.h"
#include "output/size_text.h"

namespace heftscan {
namespace {

// The columns around the directory field: "Scanning: " before it, " | " after.
constexpr std::size_t kAroundDir = 13;

std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (const std::string_view piece : pieces) out += piece;
  return out;
}

}  // namespace

std::string shortenPath(std::string_view path, std::size_t maxLen) {
  if (path.size() <= maxLen) return std::string(path);
  // Up to 3, no path bytes remain and the unsigned subtraction cannot wrap; 40 keeps 37 bytes.
  std::string shown(path.substr(0, maxLen > 3 ? maxLen - 3 : 0));
  shown += "...";
  return shown;
}

std::string shortenPathToColumns(std::string_view path, std::size_t maxColumns) {
  if (displayWidth(path) <= maxColumns) return std::string(path);
  std::string shown(path.substr(0, prefixForColumns(path, maxColumns > 3 ? maxColumns - 3 : 0)));
  shown += "...";
  return shown;
}

std::string progressLine(const progressUpdate& u, std::size_t columns) {
  // After the cut, so a lone C1 byte left by cutting a character is caught too.
  const std::string shown = terminalSafe(shortenPath(u.CurrentDir, kShownDirLength));
  const std::size_t chars = utf8Length(shown);
  const std::size_t pad = chars < kShownDirLength ? kShownDirLength - chars : 0;
  const std::string dirs = std::to_string(u.NumDirs), size = formatSize(u.BytesTotal);
  const std::string counters =
      joined({kYellow, "Dirs:", kReset, " ", dirs, " | ", kGreen, "Size:", kReset, " ", size});
  // "Dirs: ", " | Size: " and the two figures, all ASCII.
  const std::size_t countersWidth = 15 + dirs.size() + size.size();
  auto withDir = [&](std::string_view dir, std::size_t spaces) {
    return joined({kCyan, "Scanning:", kReset, " ", kBold, dir, std::string(spaces, ' '), kReset, " | ",
                   counters});
  };
  // The last column stays free: writing into it may wrap at once on some terminals.
  if (columns == 0 || kAroundDir + displayWidth(shown) + pad + countersWidth < columns)
    return withDir(shown, pad);
  const std::size_t room = columns - 1;
  if (room < kAroundDir + countersWidth + kLeastShownDirColumns) return fitToColumns(counters, columns);
  // The field keeps its new width whatever the directory, so the counters stay put.
  const std::size_t field = room - kAroundDir - countersWidth;
  // Each control shows as one '?', so the measure is that of the shown text.
  const std::string narrow =
      shortenPathToColumns(terminalSafe(u.CurrentDir), std::min(field, kShownDirLength));
  return withDir(narrow, field - displayWidth(narrow));
}

std::string fitToColumns(std::string line, std::size_t columns) {
  // A character takes at least one byte per column (a wide one three or
  // four for two): a line shorter in bytes than the width fits without
  // being decoded.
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
    std::size_t next = pos;
    char32_t cp = 0;
    const std::size_t width = decodeUtf8(line, next, cp) ? static_cast<std::size_t>(codePointColumns(cp)) : 1u;
    if (shown + width > budget) {
      line.resize(keep);
      if (colourOnAtKeep) line += kReset;
      return line;
    }
    shown += width;
    pos = next;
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
