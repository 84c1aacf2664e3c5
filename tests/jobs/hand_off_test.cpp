#include "jobs/hand_off.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "test_ui.h"

namespace pallimor {
namespace {

using testkit::UiThread;

// Keeps posted tasks until the test runs or discards them.
class HeldDispatcher final : public UiDispatcher {
 public:
  void Post(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
  }
  bool WaitForPosts(std::size_t count) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, testkit::kPatience, [&] { return tasks_.size() >= count; });
  }
  void RunAll() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
  }
  std::size_t Size() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

TEST(HandOffTest, RunsEachTaskOnTheUiThreadInOrderAndWaitsForIt) {
  UiThread ui;
  HandOff handOff(ui);
  std::vector<int> order;  // written on the UI thread only, read after each Send returned
  bool allOnUi = true;

  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(handOff.Send([&, i] {
        allOnUi = allOnUi && ui.OnThisThread();
        order.push_back(i);
      }));
      EXPECT_EQ(order.size(), static_cast<std::size_t>(i + 1));  // the task had run when Send returned
    }
  });
  worker.join();

  EXPECT_TRUE(allOnUi);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(HandOffTest, ClosingWakesAWaitingWorkerAndTheTaskNeverRuns) {
  HeldDispatcher dispatcher;
  HandOff handOff(dispatcher);
  bool ran = false;

  auto sent = std::async(std::launch::async, [&] { return handOff.Send([&] { ran = true; }); });
  ASSERT_TRUE(dispatcher.WaitForPosts(1));
  handOff.Close();

  ASSERT_EQ(sent.wait_for(testkit::kPatience), std::future_status::ready);
  EXPECT_FALSE(sent.get());
  dispatcher.RunAll();  // the user interface gets round to it later
  EXPECT_FALSE(ran);
}

TEST(HandOffTest, AfterClosingNothingIsPosted) {
  HeldDispatcher dispatcher;
  HandOff handOff(dispatcher);
  handOff.Close();

  EXPECT_FALSE(handOff.Send([] { ADD_FAILURE() << "ran after close"; }));
  EXPECT_EQ(dispatcher.Size(), 0u);
}

TEST(HandOffTest, ClosingWhileTheTaskRunsReleasesTheWorkerAndTheTaskEndsSafely) {
  // As when the program closes while a warning box shown for the worker is
  // open: the box's own loop runs the close.
  UiThread ui;
  auto handOff = std::make_unique<HandOff>(ui);
  std::atomic<bool> workerReleased{false};
  bool taskStarted = false;
  bool taskEnded = false;

  std::thread worker([&] {
    // The worker's frame, and the hand-off object, are gone once Send returns.
    const bool delivered = handOff->Send([&] {
      taskStarted = true;
      ui.RunNestedUntil([&] { return workerReleased.load(); });
      taskEnded = true;
    });
    EXPECT_FALSE(delivered);
    workerReleased = true;
    ui.Post([] {});  // wakes the nested loop to see it
  });
  ASSERT_TRUE(ui.WaitUntil([&] { return taskStarted; }));
  ASSERT_TRUE(ui.Run([&] { handOff->Close(); }));
  worker.join();
  handOff.reset();
  ASSERT_TRUE(ui.WaitUntil([&] { return taskEnded; }));
}

}  // namespace
}  // namespace pallimor
