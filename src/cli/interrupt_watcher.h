#pragma once
// Ctrl-C and SIGTERM for grpconv: the first one asks the run to stop at its
// next safe point (no image is started after it, a file being written is
// dropped, never left half written); a second one ends the program at once.
// Make it before any other thread: it blocks those signals, and the threads
// started later inherit the mask.

#include <stop_token>
#include <thread>

namespace pallimor::cli {

class InterruptWatcher {
 public:
  InterruptWatcher();
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

  std::stop_token token() const { return stop_.get_token(); }

 private:
  void Watch();
  std::stop_source stop_;
  std::thread thread_;
};

}  // namespace pallimor::cli
