#pragma once
// Requests from outside to end the program: SIGTERM, SIGINT and SIGHUP on
// POSIX; Ctrl-C, Ctrl-Break and the closing of its console, and the end of
// the session (a logoff, a shutdown), on Windows. They reach the program's
// event loop as data, so no handler of the program runs at an arbitrary
// point.
//
// POSIX: the signals are blocked in every thread and read from a signal
// descriptor, which the event loop watches (readyDescriptor()). Windows: the
// system calls its console handler on a thread of its own, and tells a
// hidden window of the watch's own thread that the session ends; either
// marks a request and calls `wake`, which hands it on to the event loop, and
// then holds the system back until the program has ended. Either way the
// event loop then calls Take().

#include <functional>

namespace pallimor::platform {

class TerminationRequests {
 public:
  // Blocks the signals in the calling thread (nothing on Windows). Called
  // first in main, before any other thread exists: threads started later
  // inherit the mask. It cannot fail: pthread_sigmask fails only for an
  // unknown way of changing the mask.
  static void BlockInThisThread();

  // Watches for requests; one watch per process. `wake` may run on any
  // thread and must only hand the request on to the event loop; it is used
  // where the system gives no descriptor. When nothing can be watched (no
  // signal descriptor), the signals are unblocked in this thread again and
  // end the program at once, as they would by default.
  explicit TerminationRequests(std::function<void()> wake);
  ~TerminationRequests();
  TerminationRequests(const TerminationRequests&) = delete;
  TerminationRequests& operator=(const TerminationRequests&) = delete;

  bool watching() const { return watching_; }

  // A descriptor that becomes readable while a request is waiting; -1 where
  // requests come through `wake` instead.
  int readyDescriptor() const { return descriptor_; }

  // Takes every waiting request without blocking; true when there was one.
  bool Take();

 private:
  int descriptor_ = -1;
  bool watching_ = false;
  std::function<void()> wake_;
};

}  // namespace pallimor::platform
