#include "platform/console.h"

#include <cstdlib>

#include "platform/win32.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace heftscan {

namespace {

constexpr DWORD kMaxWrite = 1u << 30;

HANDLE handleOf(int fd) {
  if (fd == 1) return GetStdHandle(STD_OUTPUT_HANDLE);
  if (fd == 2) return GetStdHandle(STD_ERROR_HANDLE);
  return INVALID_HANDLE_VALUE;
}

struct ConsoleState {
  UINT OutputCodePage = 0;
  HANDLE Handles[2] = {nullptr, nullptr};
  DWORD Modes[2] = {0, 0};
};

ConsoleState& savedConsole() {
  static ConsoleState* const s = new ConsoleState;
  return *s;
}

void restoreConsole() {
  ConsoleState& s = savedConsole();
  for (int i = 0; i < 2; ++i)
    if (s.Handles[i]) SetConsoleMode(s.Handles[i], s.Modes[i]);
  if (s.OutputCodePage != 0) SetConsoleOutputCP(s.OutputCodePage);
}

// A console shows the bytes as UTF-8 and renders the colour and clear-line
// sequences instead of printing them; pipes and files get the bytes as they
// are. The console is left as it was found when the process ends.
void prepareConsole(int slot, HANDLE h) {
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || h == nullptr || !GetConsoleMode(h, &mode)) return;
  ConsoleState& s = savedConsole();
  const bool first = s.Handles[0] == nullptr && s.Handles[1] == nullptr;
  s.Handles[slot] = h;
  s.Modes[slot] = mode;
  SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  if (first) {
    s.OutputCodePage = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    std::atexit(restoreConsole);
  }
}

}  // namespace

FdSink::~FdSink() { flush(); }

void FdSink::writeAll(std::string_view text) {
  const HANDLE h = handleOf(fd_);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) broken_ = true;
  while (!text.empty() && !broken_) {
    DWORD written = 0;
    const DWORD n = text.size() < kMaxWrite ? static_cast<DWORD>(text.size()) : kMaxWrite;
    if (!WriteFile(h, text.data(), n, &written, nullptr) || written == 0) {
      broken_ = true;
      break;
    }
    text.remove_prefix(written);
  }
}

std::size_t FdSink::columns() const {
  const HANDLE h = handleOf(fd_);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (h == INVALID_HANDLE_VALUE || h == nullptr || !GetConsoleScreenBufferInfo(h, &info)) return 0;
  // The visible window, not the buffer, which may be far wider.
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  return width > 0 ? static_cast<std::size_t>(width) : 0;
}

namespace {

struct Streams {
  FdSink* Out;
  FdSink* Err;
};

// Never destroyed: the interrupt watcher may still write the notice while
// the process exits. Every run flushes standard output before it returns.
// Both are made at once so the console is prepared in one thread.
const Streams& streams() {
  static const Streams s = [] {
    prepareConsole(0, handleOf(1));
    prepareConsole(1, handleOf(2));
    return Streams{new FdSink(1, true), new FdSink(2, false)};
  }();
  return s;
}

}  // namespace

FdSink& standardOutput() { return *streams().Out; }

FdSink& standardError() { return *streams().Err; }

}  // namespace heftscan
