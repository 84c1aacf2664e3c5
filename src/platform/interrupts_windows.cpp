#include <windows.h>

#include "platform/interrupts.h"

namespace pallimor::platform {

namespace {

// The statuses of a run the console stopped, as on POSIX, so that scripts
// and the manual see the same numbers on both systems: Ctrl-C and
// Ctrl-Break stand for SIGINT (130), the console closing, a logoff or a
// shutdown for SIGHUP (129: the terminal went away). Windows' own
// STATUS_CONTROL_C_EXIT (0xC000013A) is what a program gets that does not
// take Ctrl-C itself; this one does and ends as it chooses.
constexpr int kInterruptStatus = 128 + 2;
constexpr int kHangUpStatus = 128 + 1;

// The console handler's state, shared with the watcher. A slim lock needs
// no constructor, so a request that comes before main finds it ready.
SRWLOCK lock = SRWLOCK_INIT;
StopReceiver* receiver = nullptr;  // the watcher's, while one lives
int firstStatus = 0;               // 0 until the first request
bool installed = false;
bool runOver = false;  // the watcher has gone: the program is on its way out

class Locked {
 public:
  Locked() { ::AcquireSRWLockExclusive(&lock); }
  ~Locked() { ::ReleaseSRWLockExclusive(&lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const bool closing = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (!closing && event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  const Locked locked;
  // The program is already leaving with the run's own status, and nothing
  // of the run is left to remove: ending it here as well would only race
  // its own exit.
  if (runOver) return TRUE;
  if (firstStatus == 0 && !closing) {
    firstStatus = kInterruptStatus;
    // Before a watcher exists, the request waits for it (as a blocked
    // signal does); after it has gone, the run is over anyway.
    if (receiver != nullptr) receiver->FirstRequest(firstStatus);
    return TRUE;
  }
  if (firstStatus == 0) firstStatus = kHangUpStatus;
  if (receiver != nullptr) receiver->BeforeExit();
  // At once, like _exit: no exit handlers, no waiting for the other threads,
  // which may hold any lock.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(firstStatus));
  return TRUE;
}

}  // namespace

void HoldStopRequests() {
  const Locked locked;
  if (!installed) installed = ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

void IgnoreWriteSignals() {}

StopRequestWatcher::StopRequestWatcher(StopReceiver& stopReceiver) : receiver_(stopReceiver) {
  HoldStopRequests();
  const Locked locked;
  watching_ = installed;
  if (!watching_) return;
  receiver = &receiver_;
  if (firstStatus != 0) receiver_.FirstRequest(firstStatus);  // one that came before
}

StopRequestWatcher::~StopRequestWatcher() {
  const Locked locked;
  if (receiver == &receiver_) receiver = nullptr;
  runOver = true;
}

void StopRequestWatcher::Watch() {}

}  // namespace pallimor::platform
