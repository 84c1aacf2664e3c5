// Interrupts on Windows: Ctrl-C reaches grpconv through the console handler
// and asks the run to stop, as SIGINT does on POSIX, with the same status.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cli/interrupt_watcher.h"

namespace pallimor::cli {
namespace {

// Ctrl-C for every process of this console. A console Wine gives a program
// started from a Unix shell takes no such events: the process then gets a
// console of its own (its standard streams, pipes under a test runner, stay).
bool SendCtrlC() {
  if (::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0) return true;
  ::FreeConsole();
  return ::AllocConsole() != 0 && ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
}

TEST(InterruptWatcherWindowsTest, CtrlCAsksTheRunToStopWithTheStatusOfSigint) {
  InterruptWatcher::HoldRequests();
  const InterruptWatcher interrupts;
  ASSERT_TRUE(interrupts.watching());
  const std::stop_token stop = interrupts.token();
  EXPECT_FALSE(stop.stop_requested());

  if (!SendCtrlC()) GTEST_SKIP() << "no console takes Ctrl-C here (error " << ::GetLastError() << ")";
  // The system calls the handler on a thread of its own.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  EXPECT_TRUE(stop.stop_requested());
  EXPECT_EQ(interrupts.StoppedStatus(), 130);
}

}  // namespace
}  // namespace pallimor::cli
