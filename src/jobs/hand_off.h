#pragma once
// Synchronous hand-offs from a worker to the user-interface thread. The user
// interface only supplies a way to post a task to its event loop; Send()
// posts and waits until the task has run there. The user-interface thread
// never waits for a worker: at shutdown it closes the hand-off, which wakes
// every waiting worker at once (its task is then never run) and makes every
// later Send() return false without posting.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace pallimor {

class UiDispatcher {
 public:
  virtual ~UiDispatcher() = default;
  // Runs `task` later on the user-interface thread, in posting order. Called
  // from any thread; must never block (a worker that blocked here could not
  // be stopped). A task may also never run, once the program is closing.
  virtual void Post(std::function<void()> task) = 0;
};

class HandOff {
 public:
  explicit HandOff(UiDispatcher& dispatcher);
  // Worker side: runs `task` on the user-interface thread and waits for it.
  // False when the hand-off was closed before the task ran.
  bool Send(std::function<void()> task);
  // User-interface side: no task is run or waited for from here on.
  void Close();

 private:
  struct State;
  UiDispatcher& dispatcher_;
  std::shared_ptr<State> state_;
};

}  // namespace pallimor
