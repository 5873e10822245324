#include "platform/interrupt.h"

#include <thread>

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

void startInterruptWatcher(std::function<void()> onInterrupt) {
  std::thread([cb = std::move(onInterrupt)] {
    while (WaitForSingleObject(kPressed, INFINITE) != WAIT_OBJECT_0) {
    }
    cb();
  }).detach();
  SetConsoleCtrlHandler(consoleEventHandler, TRUE);
}

}  // namespace heftscan
