#include "platform/interrupt.h"

#include <thread>

#include "platform/interrupt_win32.h"
#include "platform/win32.h"

namespace heftscan {

namespace {

HANDLE pressedEvent() {
  // Manual reset: once set it stays set, so later presses change nothing.
  static const HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return ev;
}

}  // namespace

// Runs on a thread the system starts for each console event. Only Ctrl-C is
// taken (and absorbed, every time); any other event goes on to the next
// handler and so keeps its default effect.
BOOL WINAPI consoleEventHandler(DWORD event) {
  if (event != CTRL_C_EVENT) return FALSE;
  SetEvent(pressedEvent());
  return TRUE;
}

void startInterruptWatcher(std::function<void()> onInterrupt) {
  const HANDLE ev = pressedEvent();
  std::thread([ev, cb = std::move(onInterrupt)] {
    while (WaitForSingleObject(ev, INFINITE) != WAIT_OBJECT_0) {
    }
    cb();
  }).detach();
  SetConsoleCtrlHandler(consoleEventHandler, TRUE);
}

}  // namespace heftscan
