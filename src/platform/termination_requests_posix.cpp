#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "platform/termination_requests.h"

namespace pallimor::platform {

namespace {

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void TerminationRequests::BlockInThisThread() {
  const sigset_t set = TerminationSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The signal descriptor is the event loop's to watch: `wake` is never needed.
TerminationRequests::TerminationRequests(std::function<void()> wake) : wake_(std::move(wake)) {
  const sigset_t set = TerminationSet();
  descriptor_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (descriptor_ < 0) {
    // Blocked and never read, the signals would be held forever.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return;
  }
  watching_ = true;
}

TerminationRequests::~TerminationRequests() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool TerminationRequests::Take() {
  signalfd_siginfo info{};
  bool received = false;
  while (::read(descriptor_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) received = true;
  return received;
}

}  // namespace pallimor::platform
