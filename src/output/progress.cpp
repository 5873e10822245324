/*
 * Builds the status line's text and binds the reporter loop to the monotonic clock. The directory
 * is cut by bytes, cleaned of control characters and only then padded by characters.
 */
#include "output/progress.h"

#include "common/text.h"
#include "output/size_text.h"
#include "platform/clock.h"

namespace heftscan {

std::string shortenPath(std::string_view path, std::size_t maxLen) {
  if (path.size() <= maxLen) return std::string(path);
  // Up to 3, no path bytes remain and the unsigned subtraction cannot wrap; 40 keeps 37 bytes.
  std::string shown(path.substr(0, maxLen > 3 ? maxLen - 3 : 0));
  shown += "...";
  return shown;
}

std::string progressLine(const progressUpdate& u) {
  // After the cut, so a lone C1 byte left by cutting a character is caught too.
  const std::string shown = terminalSafe(shortenPath(u.CurrentDir, kShownDirLength));
  const std::size_t chars = utf8Length(shown);
  std::string line;
  line.reserve(128);
  line += kCyan;
  line += "Scanning:";
  line += kReset;
  line += ' ';
  line += kBold;
  line += shown;
  // Twenty two-byte letters fill 40 bytes yet still get 20 spaces, which keeps the next field in
  // its column.
  if (chars < kShownDirLength) line.append(kShownDirLength - chars, ' ');
  line += kReset;
  line += " | ";
  line += kYellow;
  line += "Dirs:";
  line += kReset;
  line += ' ';
  line += std::to_string(u.NumDirs);
  line += " | ";
  line += kGreen;
  line += "Size:";
  line += kReset;
  line += ' ';
  line += formatSize(u.BytesTotal);
  return line;
}

void progressReporter(const StopRequest& ctx, BoundedQueue<progressUpdate>& progChan,
                      Handoff<bool>& done, OutputSink& out) {
  progressReporterWithClock<MonotonicClock>(ctx, progChan, done, out);
}

}  // namespace heftscan
