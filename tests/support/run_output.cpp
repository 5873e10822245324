/*
 * Prepares report text for exact comparison. withoutProgressLine cuts the rewritten status texts
 * out of captured output and gives nullopt when they break the expected pattern; reportRow and
 * shareText build the rows a test expects.
 */
#include "support/run_output.h"

#include <string>

#include "output/colors.h"

namespace heftscan::testing {

std::optional<std::string> withoutProgressLine(std::string_view out) {
  constexpr std::string_view kAnnouncementEnd = "'...\n\n";
  const std::string statusStart = std::string(kCyan) + "Scanning:";
  std::size_t at = out.find(kAnnouncementEnd);
  if (at == std::string_view::npos) return std::nullopt;
  at += kAnnouncementEnd.size();
  std::string rest(out.substr(0, at));
  for (;;) {
    // Every status text must follow a clear, and so must the report. After a status, at rests on
    // the carriage return, where the next pass looks for the next clear.
    if (out.substr(at, kClearLine.size()) != kClearLine) return std::nullopt;
    at += kClearLine.size();
    if (out.substr(at, statusStart.size()) != statusStart) break;
    const std::size_t next = out.find('\r', at);
    // A status has to stay on one line to be overwritten.
    if (next == std::string_view::npos || out.substr(at, next - at).find('\n') != std::string_view::npos)
      return std::nullopt;
    at = next;
  }
  rest.append(out.substr(at));
  return rest;
}

std::string reportRow(std::string_view size, std::string_view path, std::string_view note,
                      std::string_view shares) {
  std::string row(size);
  // Pads to 14 columns: 3 KB gets 10 spaces, and a size of 14 or more gets none.
  row.append(size.size() < 14 ? 14 - size.size() : 0, ' ');
  row.append(kBold).append(path).append(kReset).append(note);
  row.append("\n               -> File types: ").append(shares).append("\n");
  return row;
}

std::string shareText(std::string_view percent, std::string_view colour, std::string_view name) {
  std::string text(kGreen);
  text.append(percent).append(kReset).append(" ").append(colour).append(name).append(kReset);
  return text;
}

}  // namespace heftscan::testing
