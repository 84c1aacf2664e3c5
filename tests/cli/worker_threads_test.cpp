// How many workers grpconv runs (its -j jobs), and the one line it prints
// when the system gives fewer threads or blocks than the workers wanted.

#include "cli/worker_threads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/system_error.h"
#include "support/system.h"

namespace pallimor::cli {
namespace {

TEST(UsefulWorkerCountTest, AtMostOnePerArchiveAndFourPerCore) {
  struct Case {
    unsigned asked;
    std::size_t groups;
    unsigned cores;
    std::size_t expected;
  };
  for (const Case& c : {Case{8, 100, 16, 8}, Case{1024, 100, 16, 64}, Case{1024, 10, 16, 10}, Case{64, 1000, 2, 8},
                        Case{4, 0, 16, 1}, Case{1, 1, 0, 1}, Case{1024, 1000, 0, 4}}) {
    EXPECT_EQ(UsefulWorkerCount(c.asked, c.groups, c.cores), c.expected)
        << c.asked << " asked, " << c.groups << " groups, " << c.cores << " cores";
  }
}

// What the census prints, on the error stream, after every worker has told.
class WorkerCensusTest : public ::testing::Test {
 protected:
  std::string Printed() {
    std::fflush(err_);
    std::rewind(err_);
    std::string text;
    for (int c; (c = std::fgetc(err_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }
  ~WorkerCensusTest() override { std::fclose(err_); }

  std::FILE* err_ = std::tmpfile();
  Console console_{stdout, err_, false};
};

TEST_F(WorkerCensusTest, SaysOnceWhyFewerWorkersRun) {
  struct Case {
    const char* what;
    std::size_t wanted;
    std::size_t threads;
    std::size_t withoutMemory;
    std::string expected;
  };
  // Why a thread is refused: pthread_create's EAGAIN; on Windows the
  // platform's kNoMemory (platform/threads.h).
  const int refused = testkit::kOnWindows ? platform::kNoMemory : EAGAIN;
  std::array<char, 256> reason{};
  const std::string again(platform::ErrorText(refused, reason));
  for (const Case& c : {
           Case{"all run", 4, 4, 0, ""},
           Case{"threads refused", 8, 3, 0, "grpconv: warning: running 3 jobs: no thread for 5 more (" + again + ")\n"},
           Case{"memory refused", 8, 8, 7, "grpconv: warning: running 1 job: not enough memory for 7 more\n"},
           Case{"both", 64, 6, 2,
                "grpconv: warning: running 4 jobs: no thread for 58 more (" + again + "); not enough memory for 2 more\n"},
       }) {
    SCOPED_TRACE(c.what);
    std::rewind(err_);
    ASSERT_EQ(ftruncate(fileno(err_), 0), 0);
    WorkerCensus census(c.wanted, console_);
    census.WorkerReady(true);  // the calling thread's worker comes first
    census.ThreadsStarted(c.threads, c.threads < c.wanted ? refused : 0);
    for (std::size_t i = 1; i < c.threads; ++i) census.WorkerReady(i > c.withoutMemory);
    census.WorkerReady(true);  // a late report changes nothing
    EXPECT_EQ(Printed(), c.expected);
    EXPECT_EQ(census.running(), c.threads - c.withoutMemory + 1);
  }
}

// Nothing is said while a worker still makes its blocks.
TEST_F(WorkerCensusTest, WaitsForEveryWorker) {
  WorkerCensus census(4, console_);
  census.WorkerReady(true);
  census.ThreadsStarted(4, 0);
  census.WorkerReady(false);
  census.WorkerReady(true);
  EXPECT_EQ(Printed(), "");
  census.WorkerReady(true);
  EXPECT_EQ(Printed(), "grpconv: warning: running 3 jobs: not enough memory for 1 more\n");
}

}  // namespace
}  // namespace pallimor::cli
