#pragma once
// SIGINT, SIGTERM, SIGHUP and SIGQUIT for grpconv: the first one asks the
// run to stop at its next safe point (no image is started after it, a file
// being written is dropped, never left half written); a second one, however
// soon after the first, ends the program at once after removing every
// temporary file the run was writing.
//
// The signals are blocked in every thread and taken by one watcher thread,
// so no handler runs at an arbitrary point. BlockInThisThread() comes first
// in main, before any other thread exists: threads started later inherit the
// mask, and a signal that arrives before the watcher runs waits for it.

#include <atomic>
#include <stop_token>
#include <thread>

namespace pallimor::cli {

class InterruptWatcher {
 public:
  static void BlockInThisThread();

  InterruptWatcher();
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

  // False when no thread could be started for it: the signals are then
  // unblocked again and end the program as they would any other.
  bool watching() const { return thread_.joinable(); }

  std::stop_token token() const { return stop_.get_token(); }

  // The exit status of a run the signals stopped: 128 + the first signal's
  // number, as a shell reports a program ended by it.
  int StoppedStatus() const {
    const int first = first_.load();
    return 128 + (first == 0 ? 2 : first);  // 130, as for SIGINT, should none have come
  }

 private:
  void Watch();
  std::stop_source stop_;
  std::atomic<int> first_{0};
  std::atomic<bool> ending_{false};
  std::thread thread_;
};

}  // namespace pallimor::cli
