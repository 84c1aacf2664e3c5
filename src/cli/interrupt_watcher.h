#pragma once
// Interrupts for grpconv (SIGINT, SIGTERM, SIGHUP and SIGQUIT; on Windows
// Ctrl-C, Ctrl-Break and the console closing: platform/interrupts.h): the
// first one asks the run to stop at its next safe point (no image is
// started after it, a file being written is dropped, never left half
// written); a second one, however soon after the first, ends the program at
// once after removing every temporary file the run was writing.
//
// HoldRequests() comes first, before main, before any other thread exists:
// an interrupt that arrives before the watcher runs waits for it.

#include <atomic>
#include <stop_token>

#include "platform/interrupts.h"

namespace pallimor::cli {

class InterruptWatcher : private platform::StopReceiver {
 public:
  static void HoldRequests() { platform::HoldStopRequests(); }

  InterruptWatcher() = default;
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

  // False when no thread could be started for it: the interrupts then end
  // the program as they would any other.
  bool watching() const { return watcher_.watching(); }

  std::stop_token token() const { return stop_.get_token(); }

  // The exit status of a run the interrupts stopped: 128 + the first
  // signal's number, as a shell reports a program ended by it (Windows:
  // 130 for Ctrl-C and Ctrl-Break, 129 for the console closing).
  int StoppedStatus() const {
    const int first = first_.load();
    return first == 0 ? 128 + 2 : first;  // 130, as for SIGINT, should none have come
  }

 private:
  void FirstRequest(int status) override;
  void BeforeExit() override;

  std::stop_source stop_;
  std::atomic<int> first_{0};
  // Last, so that it stops watching before the rest goes.
  platform::StopRequestWatcher watcher_{*this};
};

}  // namespace pallimor::cli
