#include "output/columns.h"

#include <algorithm>

#include "common/text.h"

namespace heftscan {

namespace {

constexpr std::size_t kPadding = 2;
// Output reaches the sink in pieces of about this size, so a huge block
// never has to be held twice.
constexpr std::size_t kStageLimit = std::size_t{1} << 16;

}  // namespace

void ColumnWriter::write(std::string_view text) {
  std::size_t nl = buf_.size();
  buf_.append(text);
  while ((nl = buf_.find('\n', nl)) != std::string::npos) {
    takeLine(lineStart_, ++nl);
    lineStart_ = nl;
  }
  // Once no block is pending, whatever came before the line in progress is
  // already written and can go.
  if (block_.empty() && lineStart_ > 0) {
    buf_.erase(0, lineStart_);
    lineStart_ = 0;
  }
}

void ColumnWriter::flush() {
  if (lineStart_ < buf_.size()) takeLine(lineStart_, buf_.size());
  emitBlock();
  buf_.clear();
  lineStart_ = 0;
  if (!stage_.empty()) sink_.write(stage_);
  stage_.clear();
  sink_.flush();
}

void ColumnWriter::takeLine(std::size_t begin, std::size_t end) {
  const std::string_view line(buf_.data() + begin, end - begin);
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) {
    emitBlock();
    emit(line);
    return;
  }
  const std::size_t width = utf8Length(line.substr(0, tab));
  maxWidth_ = std::max(maxWidth_, width);
  block_.push_back(Line{begin, begin + tab, end, width});
}

void ColumnWriter::emitBlock() {
  if (block_.empty()) return;
  const std::size_t column = maxWidth_ + kPadding;
  const std::string_view all(buf_);
  for (const Line& l : block_) {
    emit(all.substr(l.Begin, l.Tab - l.Begin));
    stage_.append(column - l.Width, ' ');
    emit(all.substr(l.Tab + 1, l.End - l.Tab - 1));
  }
  block_.clear();
  maxWidth_ = minWidth_;
}

void ColumnWriter::emit(std::string_view text) {
  stage_.append(text);
  if (stage_.size() >= kStageLimit) {
    sink_.write(stage_);
    stage_.clear();
  }
}

}  // namespace heftscan
