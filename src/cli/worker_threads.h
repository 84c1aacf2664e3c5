#pragma once
// How many of grpconv's workers run (the "jobs" of -j), and on which
// threads. A worker needs a thread and its fixed blocks; when the system
// refuses either, the run goes on with the workers that could start, and
// says so once.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "cli/console.h"

namespace pallimor::cli {

// More workers than this per core only add blocks to zero-fill: the work is
// decoding and writing, and a few workers per core already cover a slow disk.
inline constexpr unsigned kWorkersPerCore = 4;

// The workers asked for, at most one per group of archives and kWorkersPerCore per
// core (`cores` as the system counts them; 0 counts as 1), and at least one.
std::size_t UsefulWorkerCount(unsigned asked, std::size_t groups, unsigned cores);

// Counts the workers that started (made their blocks) and those that could
// not, and says once, when every worker has told, that fewer run than were
// asked for: "running N jobs: ...". Every worker may call it at once.
class WorkerCensus {
 public:
  WorkerCensus(std::size_t wanted, Console& console) : wanted_(wanted), console_(console) {}

  // From the thread that starts the workers: how many threads it has, and why
  // the others could not be had (the system's reason), if any.
  void ThreadsStarted(std::size_t threads, int threadError);
  // From each worker once it has tried to make its blocks.
  void WorkerReady(bool ready);
  // Workers that made their blocks so far.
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
                  WorkerCensus& census);

}  // namespace pallimor::cli
