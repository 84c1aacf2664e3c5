#pragma once
// How many of grpconv's jobs run, and on which threads. A job needs a thread
// and its fixed blocks; when the system refuses either, the run goes on with
// the jobs that could start, and says so once.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "cli/console.h"

namespace pallimor::cli {

// More jobs than this per core only add blocks to zero-fill: the work is
// decoding and writing, and a few jobs per core already cover a slow disk.
inline constexpr unsigned kJobsPerCore = 4;

// The jobs asked for, at most one per group of archives and kJobsPerCore per
// core (`cores` as the system counts them; 0 counts as 1), and at least one.
std::size_t UsefulJobCount(unsigned asked, std::size_t groups, unsigned cores);

// Counts the jobs that started (made their blocks) and those that could not,
// and says once, when every job has told, that fewer run than were asked
// for: "running N jobs: ...". Every job may call it at once.
class JobCensus {
 public:
  JobCensus(std::size_t wanted, Console& console) : wanted_(wanted), console_(console) {}

  // From the thread that starts the jobs: how many threads it has, and why
  // the others could not be had (the system's reason), if any.
  void ThreadsStarted(std::size_t threads, int threadError);
  // From each job once it has tried to make its blocks.
  void JobReady(bool ready);
  // Jobs that made their blocks so far.
  std::size_t running() const;

 private:
  void TellIfAllIn();  // with the lock held

  const std::size_t wanted_;
  Console& console_;
  mutable std::mutex mutex_;
  std::size_t threads_ = 0;
  bool threadsKnown_ = false;
  int threadError_ = 0;
  std::size_t ready_ = 0;
  std::size_t withoutMemory_ = 0;
  bool told_ = false;
};

// Runs `own` on the calling thread and `other` on count - 1 more threads
// at once, as many of those as the system gives. Returns when every one has
// ended. Tells the census how many threads there were.
void RunOnThreads(std::size_t count, const std::function<void()>& own, const std::function<void()>& other,
                  JobCensus& census);

}  // namespace pallimor::cli
