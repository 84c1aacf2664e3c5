#pragma once
// A stand-in for the desktop program's user interface: an event loop on its
// own thread that runs hand-offs in posting order, and a receiver of job
// events that records each one as a line of text.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "jobs/hand_off.h"
#include "jobs/job_events.h"
#include "output/canvas.h"

namespace pallimor::testkit {

// Generous: only a fault (a deadlock, a lost hand-off) comes near it.
inline constexpr std::chrono::seconds kPatience{20};

class UiThread final : public UiDispatcher {
 public:
  UiThread() : thread_([this] { RunNestedUntil([this] { return stopping_; }); }) {}
  ~UiThread() override {
    Post([this] { stopping_ = true; });
    thread_.join();
  }

  void Post(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    changed_.notify_all();
  }

  // From the test thread: runs `task` on this thread and waits for it. False
  // when it did not end in time.
  bool Run(const std::function<void()>& task) {
    auto done = std::make_shared<bool>(false);
    Post([this, task, done] {
      task();
      std::lock_guard lock(mutex_);
      *done = true;
    });
    std::unique_lock lock(mutex_);
    const bool ended = changed_.wait_for(lock, kPatience, [&] { return *done; });
    if (!ended) ADD_FAILURE() << "the user-interface thread did not run a task in time";
    return ended;
  }

  // From the test thread: waits until `condition`, evaluated on this thread,
  // holds; it is checked again whenever some other task has started or ended.
  bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      bool holds = false;
      std::uint64_t seen = 0;
      if (!Run([&] {
            holds = condition();
            std::lock_guard lock(mutex_);
            seen = steps_;
          })) {
        return false;
      }
      if (holds) return true;
      std::unique_lock lock(mutex_);
      // steps_ counts the checking task's own end too.
      if (!changed_.wait_until(lock, deadline, [&] { return steps_ > seen + 1; })) {
        ADD_FAILURE() << "the condition did not come true in time";
        return false;
      }
    }
  }

  // On this thread: runs posted tasks until `done` holds, as a modal box's
  // loop does.
  void RunNestedUntil(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
        ++steps_;
      }
      changed_.notify_all();
      task();
      {
        std::lock_guard lock(mutex_);
        ++steps_;
      }
      changed_.notify_all();
    }
  }

  bool OnThisThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  std::uint64_t steps_ = 0;  // tasks started plus tasks ended
  bool stopping_ = false;  // this thread only
  std::thread thread_;     // last: starts once the rest is ready
};

// Records each event as "started", "progress analysing", "progress 000/003",
// "preview", "ended", "cannot read PATH", "cannot write", "ask file",
// "ask folder", "ask replace PATH", "refused LINE", "notes\nLINE\nLINE", "shown 1/3 PATH" (counted from 0). Every event must come on
// the user-interface thread, and progress and preview only between
// "started" and "ended" (previews also while `browsing`).
class RecordingEvents final : public JobEvents {
 public:
  // `ui` null: events come on the test's own thread.
  explicit RecordingEvents(UiThread* ui = nullptr, const PreviewCanvas* canvas = nullptr) : ui_(ui), canvas_(canvas) {}

  // Called on the user-interface thread after each recorded line.
  std::function<void(const std::string& line)> onEvent;
  // Answers of the dialogs, taken in order; none left means cancelled.
  std::deque<std::optional<std::string>> openAnswers;
  std::deque<std::optional<std::string>> folderAnswers;
  std::deque<bool> replaceAnswers;  // none left: No
  // Warnings stay open (running a nested loop) until ReleaseWarning().
  bool holdWarnings = false;
  // The test steps through an archive: previews come without a job.
  bool browsing = false;

  void JobStarted() override {
    if (running_) ADD_FAILURE() << "a job started while one runs";
    running_ = true;
    Record("started");
  }
  void ProgressChanged(ProgressWord word) override {
    char line[40];
    if (word.IsAnalysing()) {
      std::snprintf(line, sizeof line, "progress analysing");
    } else {
      std::snprintf(line, sizeof line, "progress %03u/%03u", word.imageNumber(), word.imageCount());
    }
    if (!running_) ADD_FAILURE() << "progress without a job: " << line;
    Record(line);
  }
  void PreviewChanged() override {
    if (!running_ && !browsing) ADD_FAILURE() << "a preview without a job";
    // Reads the canvas as the real upload does, so that a race with the
    // worker shows under ThreadSanitizer.
    if (canvas_ != nullptr) {
      std::uint32_t sum = 0;
      for (const std::uint8_t byte : canvas_->pixels()) sum += byte;
      lastCanvasSum = sum;
    }
    Record("preview");
  }
  void JobEnded() override {
    if (!running_) ADD_FAILURE() << "no job to end";
    running_ = false;
    Record("ended");
  }
  void ImageShown(std::string_view path, std::size_t number, std::size_t count) override {
    if (running_) ADD_FAILURE() << "an image shown while a job runs";
    Record("shown " + std::to_string(number) + "/" + std::to_string(count) + " " + std::string(path));
  }
  void CannotRead(std::string_view path) override { Warn("cannot read " + std::string(path)); }
  void EditRefused(std::string_view message) override { Warn("refused " + std::string(message)); }
  void PackNoted(const std::vector<std::string>& notes) override {
    std::string line = "notes";
    for (const std::string& note : notes) line += "\n" + note;
    Warn(line);
  }
  bool AskReplace(std::string_view path) override {
    Record("ask replace " + std::string(path));
    if (replaceAnswers.empty()) return false;
    const bool answer = replaceAnswers.front();
    replaceAnswers.pop_front();
    return answer;
  }
  void CannotWrite() override { Warn("cannot write"); }
  std::optional<std::string> AskArchive() override { return Answer("ask file", openAnswers); }
  std::optional<std::string> AskFolder() override { return Answer("ask folder", folderAnswers); }

  // On the user-interface thread, from inside a held warning.
  void ReleaseWarning() { warningReleased_ = true; }

  void Record(const std::string& line) {
    if (ui_ != nullptr && !ui_->OnThisThread()) ADD_FAILURE() << "called off the user-interface thread: " << line;
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    }
    if (onEvent) onEvent(line);
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::size_t Count(const std::string& line) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
  }

  std::uint32_t lastCanvasSum = 0;

 private:
  void Warn(const std::string& line) {
    Record(line);
    if (holdWarnings && ui_ != nullptr) {
      warningReleased_ = false;
      ui_->RunNestedUntil([this] { return warningReleased_; });
    }
  }

  std::optional<std::string> Answer(const char* line, std::deque<std::optional<std::string>>& answers) {
    Record(line);
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }

  UiThread* ui_;
  const PreviewCanvas* canvas_;
  bool running_ = false;  // between "started" and "ended"
  bool warningReleased_ = false;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace pallimor::testkit
