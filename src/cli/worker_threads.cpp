/*
 * Starts the worker threads and warns once when fewer run than wanted. RunOnThreads reports the
 * number of threads to the census and then works on the calling thread itself. WorkerReady may
 * come before ThreadsStarted, so both take the lock and end in TellIfAllIn, and whichever call
 * completes the count prints the warning.
 */
#include "cli/worker_threads.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/system_error.h"
#include "platform/threads.h"

namespace pallimor::cli {

std::size_t UsefulWorkerCount(unsigned asked, std::size_t groups, unsigned cores) {
  const std::size_t perCores = static_cast<std::size_t>(kWorkersPerCore) * std::max(cores, 1u);
  // With 8 asked and 3 groups at most 3 run; with 0 groups the outer max still gives 1.
  return std::max<std::size_t>(1, std::min({static_cast<std::size_t>(asked), groups, perCores}));
}

void WorkerCensus::ThreadsStarted(std::size_t threads, int threadError) {
  const std::scoped_lock lock(mutex_);
  threads_ = threads;
  threadError_ = threadError;
  threadsKnown_ = true;
  TellIfAllIn();
}

void WorkerCensus::WorkerReady(bool ready) {
  const std::scoped_lock lock(mutex_);
  ++(ready ? ready_ : withoutMemory_);
  TellIfAllIn();
}

std::size_t WorkerCensus::running() const {
  const std::scoped_lock lock(mutex_);
  return ready_;
}

void WorkerCensus::TellIfAllIn() {
  // With 4 wanted, 3 threads and 1 of them without memory, it waits until 2 + 1 reaches 3, then
  // names one missing thread and one lack of memory.
  if (told_ || !threadsKnown_ || ready_ + withoutMemory_ < threads_ || ready_ >= wanted_) return;
  told_ = true;
  std::string why;
  if (threads_ < wanted_) {
    std::array<char, 256> reason{};
    why = "no thread for " + std::to_string(wanted_ - threads_) + " more (" +
          std::string(platform::ErrorText(threadError_, reason)) + ")";
  }
  if (withoutMemory_ > 0) {
    if (!why.empty()) why += "; ";
    why += "not enough memory for " + std::to_string(withoutMemory_) + " more";
  }
  console_.Warning("running " + std::to_string(ready_) + (ready_ == 1 ? " job: " : " jobs: ") + why);
}

void RunOnThreads(std::size_t count, const std::function<void()>& own, const std::function<void()>& other,
                  WorkerCensus& census) {
  // A jthread joins when destroyed, so leaving this function waits for the others, even if own()
  // throws.
  std::vector<std::jthread> others;
  int threadError = 0;
  try {
    // count must be at least 1, or count - 1 wraps round.
    others.reserve(count - 1);
    for (std::size_t i = 1; i < count; ++i) others.emplace_back(other);
  } catch (const std::system_error& error) {
    threadError = platform::ThreadStartError(error);
  } catch (const std::bad_alloc&) {
    threadError = platform::kNoMemory;
  }
  census.ThreadsStarted(others.size() + 1, threadError);
  own();
}

}  // namespace pallimor::cli
