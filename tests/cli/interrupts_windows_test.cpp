// Interrupts on Windows: Ctrl-C reaches grpconv through the console handler
// and asks the run to stop, as SIGINT does on POSIX, with the same status; a
// second one ends it at once, leaving no temporary behind.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/interrupt_watcher.h"
#include "support/archive_builder.h"
#include "support/files.h"
#include "support/scratch_folder.h"
#include "support/tool_run.h"

namespace pallimor::cli {
namespace {

// A console of this process's own, made once: a Ctrl-C sent to every
// process of the console then reaches only this test and the grpconv.exe it
// starts, never a test runner or shell that shares the console it was
// started from. (The console Wine gives a program started from a Unix shell
// takes no such events at all.) The standard streams, pipes or files under
// a test runner, stay as they are.
bool OwnConsole() {
  static const bool made = [] {
    ::FreeConsole();
    return ::AllocConsole() != 0;
  }();
  return made;
}

bool SendCtrlC() { return OwnConsole() && ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0; }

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

// This process shares the console with grpconv.exe, so the Ctrl-C it sends
// reaches itself too: taken first by this handler, which keeps it alive.
BOOL WINAPI KeepThisProcess(DWORD event) { return event == CTRL_C_EVENT ? TRUE : FALSE; }

class GrpconvCtrlCTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_NE(::SetConsoleCtrlHandler(KeepThisProcess, TRUE), 0);
    // 320 full-size images, long enough to be interrupted.
    std::mt19937 rng(60);
    const testkit::Bytes chunk = testkit::CompressRecord(testkit::MakeRecord(testkit::RandomImage(rng, 640, 480)));
    const testkit::Bytes archive = testkit::BuildTableArchive(std::vector<testkit::Bytes>(8, chunk));
    for (int i = 0; i < 40; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "i%d.grp", i);
      testkit::WriteFile(in_ / name, archive);
    }
  }
  void TearDown() override { ::SetConsoleCtrlHandler(KeepThisProcess, FALSE); }

  bool HasAFinishedFile() const {
    const std::vector<std::string> names = out_.Names();
    return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.front() != '.'; });
  }

  testkit::ScratchFolder in_;
  testkit::ScratchFolder out_;
};

// One Ctrl-C stops the run at its next safe point; a second one right after
// it ends grpconv at once. Either way the status is 130 and only complete
// files are left.
TEST_P(GrpconvCtrlCTest, EndsTheRunWithTheStatusOfSigintLeavingOnlyCompleteFiles) {
  if (!OwnConsole()) GTEST_SKIP() << "no console of its own for this test (error " << ::GetLastError() << ")";
  // Under Wine a process that ends itself (TerminateProcess, as the second
  // Ctrl-C ends grpconv) now and then never ends: its last thread waits
  // forever on a lock inside Wine's own NtTerminateProcess, which another
  // thread held as it was ended (seen in about one run in thirty, with a
  // debugger on the stuck thread). A run that has not ended after 20 s (it
  // takes well under one) is taken for that and tried again, three times
  // at the most: a grpconv that hangs of itself hangs every time.
  testkit::ToolRun result;
  bool sent = true;
  for (int attempt = 0; attempt < 3; ++attempt) {
    out_.Clear();
    std::future<testkit::ToolRun> run = std::async(std::launch::async, [&] {
      return testkit::RunGrpconv({"-q", "-j", "8", "-o", out_.path(), in_.path()}, {.longestRunMs = 20'000});
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!HasAFinishedFile() && std::chrono::steady_clock::now() < deadline &&
           run.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
    }
    sent = true;
    for (int i = 0; i < GetParam(); ++i) sent = sent && SendCtrlC();
    result = run.get();
    if (result.exitCode != -1) break;
    std::printf("note: grpconv.exe had not ended after 20 s (attempt %d of 3): tried again\n", attempt + 1);
  }
  if (!result.notStarted.empty()) GTEST_SKIP() << result.notStarted;
  if (!sent) GTEST_SKIP() << "this console takes no Ctrl-C (error " << ::GetLastError() << ")";

  EXPECT_EQ(result.exitCode, 130) << result.err;
  const std::vector<std::string> names = out_.Names();
  const std::size_t fileSize = 1078 + 640 * 480;
  for (const std::string& name : names) {
    EXPECT_EQ(name.front(), 'I') << "a temporary file is left: " << name;
    EXPECT_EQ(testkit::ReadFile(out_ / name).size(), fileSize) << name;
  }
  EXPECT_GT(names.size(), 0u);
  EXPECT_LT(names.size(), 320u) << "stopped before the end";
}

INSTANTIATE_TEST_SUITE_P(CtrlC, GrpconvCtrlCTest, ::testing::Values(1, 2),
                         [](const auto& param) { return param.param == 1 ? "Once" : "Twice"; });

}  // namespace
}  // namespace pallimor::cli
