#include <windows.h>

#include <atomic>

#include "platform/termination_requests.h"

namespace pallimor::platform {

namespace {

// The system's console handler has no context of its own: the one watch of
// the process, set before the handler is added and cleared after it goes.
std::atomic<bool> waiting{false};
std::atomic<std::function<void()>*> wakeWatch{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  waiting = true;
  std::function<void()>* const wake = wakeWatch.load();
  if (wake != nullptr && *wake) (*wake)();
  // The system ends the process as soon as the handler returns from a
  // console's closing: it waits here while the program closes its window
  // and ends (the system allows it a few seconds).
  if (event == CTRL_CLOSE_EVENT) ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void TerminationRequests::BlockInThisThread() {}

TerminationRequests::TerminationRequests(std::function<void()> wake) : wake_(std::move(wake)) {
  wakeWatch = &wake_;
  watching_ = ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
  if (!watching_) wakeWatch = nullptr;
}

TerminationRequests::~TerminationRequests() {
  if (!watching_) return;
  ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  wakeWatch = nullptr;
}

bool TerminationRequests::Take() { return waiting.exchange(false); }

}  // namespace pallimor::platform
