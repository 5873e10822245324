#pragma once
// A tab column aligner. Consecutive lines holding a tab form a block; the
// text before each line's first tab is a cell, padded with spaces to the
// block's widest cell (or a minimum width, when wider) plus two. Everything
// after that tab, further tabs included, is written unchanged, as are lines
// without a tab, which end the block. Widths count UTF-8 code points; an invalid byte counts as one.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace heftscan {

class ColumnWriter {
 public:
  // Writes into `out`; flush() also flushes it. A cell counts as at least
  // `minWidth` wide.
  explicit ColumnWriter(OutputSink& out, std::size_t minWidth = 0)
      : sink_(out), minWidth_(minWidth), maxWidth_(minWidth) {}
  ColumnWriter(const ColumnWriter&) = delete;
  ColumnWriter& operator=(const ColumnWriter&) = delete;

  // Takes any piece of text; lines may span several calls. Nothing of a
  // block reaches the output before the block ends or flush() is called.
  void write(std::string_view text);
  // Ends the current block (a last line without a newline included), writes
  // all pending text and flushes the sink. The writer can be reused.
  void flush();

 private:
  struct Line {
    std::size_t Begin;
    std::size_t Tab;
    std::size_t End;
    std::size_t Width;
  };

  void takeLine(std::size_t begin, std::size_t end);
  void emitBlock();
  void emit(std::string_view text);

  OutputSink& sink_;
  std::string stage_;  // output on its way to sink_

  std::string buf_;            // the pending block and the line in progress
  std::size_t lineStart_ = 0;  // start of the line in progress in buf_
  std::vector<Line> block_;
  std::size_t minWidth_;
  std::size_t maxWidth_;
};

}  // namespace heftscan
