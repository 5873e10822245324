#pragma once
// The console event handler that startInterruptWatcher registers, visible
// so that a test can deliver events to it as the system would.

#include "platform/win32.h"

namespace heftscan {

// TRUE for Ctrl-C (absorbed; the first one wakes the watcher), FALSE for
// every other event, which then keeps its default effect.
BOOL WINAPI consoleEventHandler(DWORD event);

}  // namespace heftscan
