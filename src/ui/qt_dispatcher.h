#pragma once
// Posts the workers' hand-offs to the Qt event loop of the thread that made
// the dispatcher. Tasks still queued when the dispatcher goes are dropped
// unrun, so it must outlive every worker that can post to it.

#include <QObject>
#include <functional>

#include "jobs/hand_off.h"

namespace pallimor::ui {

class QtDispatcher final : public UiDispatcher {
 public:
  QtDispatcher() = default;
  QtDispatcher(const QtDispatcher&) = delete;
  QtDispatcher& operator=(const QtDispatcher&) = delete;

  // Safe from any thread; runs `task` on the user-interface thread in posting order.
  void Post(std::function<void()> task) override;

 private:
  QObject context_;  // lives on the user-interface thread; its queued calls run there
};

}  // namespace pallimor::ui
