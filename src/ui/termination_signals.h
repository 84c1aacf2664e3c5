#pragma once
// SIGTERM, SIGINT and SIGHUP close the program as its Exit command does. The
// signals are blocked in every thread and read from a signal descriptor by
// the event loop, so no handler runs at an arbitrary point and no global
// state is needed.

#include <functional>
#include <memory>

class QSocketNotifier;

namespace pallimor::ui {

class TerminationSignals {
 public:
  // Blocks the signals in the calling thread. Called first in main, before
  // any other thread exists: threads started later inherit the mask. It
  // cannot fail: pthread_sigmask fails only for an unknown way of changing
  // the mask.
  static void BlockInThisThread();

  // Watches the blocked signals; `onSignal` runs in the event loop of the
  // constructing thread for each one received. Without a signal descriptor
  // nothing is watched and the signals are unblocked in this thread again.
  explicit TerminationSignals(std::function<void()> onSignal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  bool watching() const { return descriptor_ >= 0; }

 private:
  void ReadSignal();

  int descriptor_ = -1;
  std::function<void()> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace pallimor::ui
