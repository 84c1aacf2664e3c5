#include "jobs/hand_off.h"

#include <cstdint>

namespace pallimor {

struct HandOff::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
  std::uint64_t sent = 0;      // tickets handed out, one per Send
  std::uint64_t finished = 0;  // the ticket of the last task that ran to its end
};

HandOff::HandOff(UiDispatcher& dispatcher) : dispatcher_(dispatcher), state_(std::make_shared<State>()) {}

bool HandOff::Send(std::function<void()> task) {
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return false;
    ticket = ++state_->sent;
  }
  // The posted call owns the task and shares the state: it may run (or be
  // dropped) after this worker has stopped waiting, once the hand-off is
  // closed, and then touches nothing else.
  dispatcher_.Post([state = state_, ticket, task = std::move(task)] {
    {
      std::lock_guard lock(state->mutex);
      if (state->closed) return;
    }
    task();
    {
      std::lock_guard lock(state->mutex);
      state->finished = ticket;
    }
    state->changed.notify_all();
  });
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->closed || state_->finished >= ticket; });
  return state_->finished >= ticket;
}

void HandOff::Close() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
  }
  state_->changed.notify_all();
}

}  // namespace pallimor
