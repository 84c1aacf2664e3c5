/*
 * Turns stop signals into calls on a StopReceiver, made from one thread waiting in sigwait.
 * Blocked signals stay pending until Watch takes them. The destructor ends that wait with SIGUSR1
 * and joins the thread.
 */
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>

#include "platform/interrupts.h"

namespace pallimor::platform {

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

void HoldStopRequests() {
  const sigset_t set = WatchedSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void IgnoreWriteSignals() {
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

StopRequestWatcher::StopRequestWatcher(StopReceiver& receiver) : receiver_(receiver) {
  // Blocked before the thread starts, so that it inherits the mask sigwait relies on.
  HoldStopRequests();
  try {
    thread_ = std::thread([this] { Watch(); });
    watching_ = true;
  } catch (const std::system_error&) {
    const sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
}

StopRequestWatcher::~StopRequestWatcher() {
  if (!thread_.joinable()) return;
  // Set before the signal is sent: a watcher that woke and still read false would wait again, and
  // join would never return.
  ending_ = true;
  pthread_kill(thread_.native_handle(), SIGUSR1);
  thread_.join();
}

void StopRequestWatcher::Watch() {
  const sigset_t set = WatchedSignals();
  int firstStatus = 0;
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) return;
    if (signal == SIGUSR1) {
      if (ending_) return;
      continue;
    }
    if (firstStatus == 0) {
      // SIGINT is 2, so its status is 130; a second signal of another kind does not change it.
      firstStatus = 128 + signal;
      receiver_.FirstRequest(firstStatus);
      continue;
    }
    receiver_.BeforeExit();
    _exit(firstStatus);
  }
}

}  // namespace pallimor::platform
