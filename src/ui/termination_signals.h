#pragma once
// SIGTERM, SIGINT and SIGHUP (on Windows: Ctrl-C, Ctrl-Break and the closing
// of the console) close the program as its Exit command does. The platform
// layer turns them into requests that this class takes in the event loop,
// so no handler runs at an arbitrary point.

#include <QObject>
#include <functional>
#include <memory>

#include "platform/termination_requests.h"

class QSocketNotifier;

namespace pallimor::ui {

class TerminationSignals {
 public:
  // Blocks the signals in the calling thread. Called first in main, before
  // any other thread exists: threads started later inherit the mask.
  static void BlockInThisThread() { platform::TerminationRequests::BlockInThisThread(); }

  // Watches the requests; `onSignal` runs in the event loop of the
  // constructing thread for each one received. When nothing can be watched,
  // the signals end the program at once, as they would by default.
  explicit TerminationSignals(std::function<void()> onSignal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  bool watching() const { return requests_.watching(); }

 private:
  void ReadSignal();

  std::function<void()> onSignal_;
  // Receives the requests that come without a descriptor, posted from the
  // system's thread; its queued calls go with it.
  QObject receiver_;
  platform::TerminationRequests requests_;
  // Declared last: it goes before the descriptor it watches is closed.
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace pallimor::ui
