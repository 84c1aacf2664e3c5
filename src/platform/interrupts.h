#pragma once
// Requests to stop a console program, for grpconv: the first one asks the
// run to stop at its next safe point; a second one, however soon after the
// first, ends the program at once, after its receiver removed what must not
// be left behind.
//
// POSIX: SIGINT, SIGTERM, SIGHUP and SIGQUIT are blocked in every thread and
// taken by one watcher thread with sigwait, so no handler runs at an
// arbitrary point. Windows: Ctrl-C and Ctrl-Break are taken like SIGINT by
// the console handler (SetConsoleCtrlHandler), which the system runs on a
// thread of its own; the console closing, the user logging off and the
// system shutting down end the program as a second request does (the system
// ends it moments later anyway).

#include <atomic>
#include <thread>

namespace pallimor::platform {

// Before any other thread exists (grpconv calls it from a constructor that
// runs before main): from here on a request waits for the watcher instead
// of ending the program. POSIX blocks the signals in this thread, and the
// threads started later inherit the mask; Windows installs the console
// handler, which keeps a request until a watcher takes it.
void HoldStopRequests();

// A write that fails fails only for its file, never ends the program: on
// POSIX SIGXFSZ (a file-size limit) and SIGPIPE (a closed output stream) are
// ignored. Windows sends no signal for either.
void IgnoreWriteSignals();

class StopReceiver {
 public:
  virtual ~StopReceiver() = default;
  // The first request, with the exit status a run it stopped ends with
  // (128 + the signal's number, as a shell reports a program ended by it).
  // Called on the watcher's thread (Windows: the system's), and must return
  // soon.
  virtual void FirstRequest(int status) = 0;
  // A second request: the process ends at once after this returns, with the
  // first request's status.
  virtual void BeforeExit() = 0;
};

// Hands the requests to `receiver` while it lives; one per process.
class StopRequestWatcher {
 public:
  explicit StopRequestWatcher(StopReceiver& receiver);
  ~StopRequestWatcher();
  StopRequestWatcher(const StopRequestWatcher&) = delete;
  StopRequestWatcher& operator=(const StopRequestWatcher&) = delete;

  // False when nothing could be set up to watch (no thread for it): the
  // requests are then let through and end the program as they would by
  // default.
  bool watching() const { return watching_; }

 private:
  void Watch();  // POSIX: the watcher thread
  StopReceiver& receiver_;
  bool watching_ = false;
  std::atomic<bool> ending_{false};
  std::thread thread_;  // POSIX only
};

}  // namespace pallimor::platform
