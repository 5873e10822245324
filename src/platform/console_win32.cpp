#include "platform/console.h"

#include <cstdlib>

#include "platform/win32.h"

namespace heftscan {

namespace {

// The standard output or error handle for 1 or 2; null for any other
// number, or when the process has no such handle.
HANDLE stdHandleOf(int fd) {
  if (fd != 1 && fd != 2) return nullptr;
  const HANDLE h = GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// The consoles as they were found. Plain data, set up before any code runs,
// so that it is still there for the exit handler.
struct ConsoleState {
  UINT OutputCodePage = 0;
  HANDLE Handles[2] = {nullptr, nullptr};
  DWORD Modes[2] = {0, 0};
} saved;

void restoreConsole() {
  for (int i = 0; i < 2; ++i)
    if (saved.Handles[i]) SetConsoleMode(saved.Handles[i], saved.Modes[i]);
  if (saved.OutputCodePage != 0) SetConsoleOutputCP(saved.OutputCodePage);
}

// A console shows the bytes as UTF-8 and renders the colour and clear-line
// sequences instead of printing them; pipes and files get the bytes as they
// are. The console is left as it was found when the process ends.
void prepareConsoles() {
  for (int i = 0; i < 2; ++i) {
    const HANDLE h = stdHandleOf(i + 1);
    DWORD mode = 0;
    if (!h || !GetConsoleMode(h, &mode)) continue;
    saved.Handles[i] = h;
    saved.Modes[i] = mode;
    SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  if (!saved.Handles[0] && !saved.Handles[1]) return;
  saved.OutputCodePage = GetConsoleOutputCP();
  SetConsoleOutputCP(CP_UTF8);
  std::atexit(restoreConsole);
}

}  // namespace

FdSink::~FdSink() { flush(); }

void FdSink::writeAll(std::string_view text) {
  if (broken_ || text.empty()) return;
  const HANDLE h = stdHandleOf(fd_);
  const DWORD code = h ? win32::writeFully(h, text) : ERROR_INVALID_HANDLE;
  if (code == ERROR_SUCCESS) return;
  broken_ = true;
  error_ = win32::lastError("write error", code);
}

std::size_t FdSink::columns() const {
  const HANDLE h = stdHandleOf(fd_);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!h || !GetConsoleScreenBufferInfo(h, &info)) return 0;
  // The visible window, not the buffer, which may be far wider.
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  return width > 0 ? static_cast<std::size_t>(width) : 0;
}

// Never destroyed: the interrupt watcher may still write the notice while
// the process exits. Every run flushes standard output before it returns.
// Standard output is made first, and prepares the console in one thread.
FdSink& standardOutput() {
  static FdSink* const out = (prepareConsoles(), new FdSink(1, true));
  return *out;
}

FdSink& standardError() {
  static FdSink* const err = (standardOutput(), new FdSink(2, false));
  return *err;
}

// A missing standard handle takes no number that a file could get.
void guardStandardStreams() {}

}  // namespace heftscan
