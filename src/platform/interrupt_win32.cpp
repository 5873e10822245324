#include "platform/interrupt.h"

#include <thread>

#include "common/start_thread.h"

#include "platform/win32.h"

namespace heftscan {

namespace {

// Manual reset: once set it stays set, so later presses change nothing.
const HANDLE kPressed = CreateEventW(nullptr, TRUE, FALSE, nullptr);

}  // namespace

// Runs on a thread the system starts for each console event. Only Ctrl-C is
// taken (and absorbed, every time); any other event goes on to the next
// handler and so keeps its default effect.
BOOL WINAPI consoleEventHandler(DWORD event) {
  if (event != CTRL_C_EVENT) return FALSE;
  SetEvent(kPressed);
  return TRUE;
}

Status startInterruptWatcher(std::function<void()> onInterrupt) {
  Result<std::thread> watcher = startThread([cb = std::move(onInterrupt)] {
    while (WaitForSingleObject(kPressed, INFINITE) != WAIT_OBJECT_0) {
    }
    cb();
  });
  if (!watcher.ok()) return watcher.error();
  watcher.value().detach();
  SetConsoleCtrlHandler(consoleEventHandler, TRUE);
  return Ok{};
}

// No stop and continue of a process here: the count stays 0.
const std::atomic<std::uint32_t>& continueCount() {
  static const std::atomic<std::uint32_t> never{0};
  return never;
}

void countContinues() {}

}  // namespace heftscan
