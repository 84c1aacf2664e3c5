#include "cli/interrupt_watcher.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>

#include "output/replace_file.h"

namespace pallimor::cli {

namespace {

// SIGUSR1 wakes the watcher when the program is done; sent from outside, it
// is taken and ignored.
sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1}) sigaddset(&set, signal);
  return set;
}

}  // namespace

void InterruptWatcher::BlockInThisThread() {
  const sigset_t set = WatchedSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

InterruptWatcher::InterruptWatcher() {
  BlockInThisThread();
  try {
    thread_ = std::thread([this] { Watch(); });
  } catch (const std::system_error&) {
    const sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
}

InterruptWatcher::~InterruptWatcher() {
  if (!thread_.joinable()) return;
  ending_ = true;
  pthread_kill(thread_.native_handle(), SIGUSR1);
  thread_.join();
}

void InterruptWatcher::Watch() {
  const sigset_t set = WatchedSignals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) return;
    if (signal == SIGUSR1) {
      if (ending_) return;
      continue;
    }
    if (first_ == 0) {
      first_ = signal;
      stop_.request_stop();
      continue;
    }
    // Ends the wait for the jobs to reach their safe points; what they were
    // writing goes first.
    RemoveTemporariesBeforeExit();
    _exit(StoppedStatus());
  }
}

}  // namespace pallimor::cli
