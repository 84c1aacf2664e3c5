#include "jobs/batch_controller.h"

#include <atomic>
#include <stop_token>
#include <thread>
#include <utility>

#include "archive/conversion.h"
#include "jobs/list_sources.h"
#include "jobs/open_source.h"
#include "jobs/program_state.h"
#include "jobs/progress_text.h"
#include "output/bmp_writer.h"
#include "output/render.h"

namespace pallimor {
namespace {

bool IsWriteProblem(Problem problem) { return problem == Problem::kCannotWrite || problem == Problem::kNameTooLong; }

// The worker's side of one job: everything it tells the user interface goes
// through the job's hand-off, which a cancel or shutdown closes.
class WorkerLink final : public ProgressReceiver, public PreviewRefresh, public ProblemReceiver {
 public:
  WorkerLink(UiDispatcher& dispatcher, JobWindows& windows) : handOff_(dispatcher), windows_(windows) {}

  void Progress(ProgressWord word) override {
    handOff_.Send([windows = &windows_, word] {
      ProgressTextBuffer buffer;
      windows->SetProgressText(ProgressText(word, buffer));
    });
  }

  void RefreshPreview() override {
    handOff_.Send([windows = &windows_] { windows->RefreshPreview(); });
  }

  // Only a file that cannot be written is shown (the worker waits until the
  // box is closed); other problems are quiet in the desktop program.
  void Report(const ProblemReport& report) override {
    if (!IsWriteProblem(report.problem)) return;
    handOff_.Send([windows = &windows_] { windows->ShowWarning(kCannotWriteText, kCannotWriteCaption); });
  }

  HandOff& handOff() { return handOff_; }

 private:
  HandOff handOff_;
  JobWindows& windows_;
};

// Forwards the writer's problems to the link of the job that is writing. The
// writer is made once, but every job has its own link.
class WriterProblems final : public ProblemReceiver {
 public:
  void Report(const ProblemReport& report) override {
    if (link_ != nullptr) link_->Report(report);
  }
  // Set on the user-interface thread before a worker starts, while no other
  // worker can write (see StartJob).
  void SetLink(WorkerLink* link) { link_ = link; }

 private:
  WorkerLink* link_ = nullptr;
};

// One started job. Made on the user-interface thread when the archive is
// open; kept after the job ends until its worker has been joined.
struct Job {
  Job(UiDispatcher& dispatcher, JobWindows& windows, OpenedArchive opened, unsigned jobMode)
      : link(dispatcher, windows), archive(std::move(opened)), mode(jobMode) {}

  WorkerLink link;
  OpenedArchive archive;       // read and closed by the worker only
  const unsigned mode;
  bool cancelled = false;      // user-interface thread only
  std::atomic<bool> exited{false};  // the worker has returned from its last hand-off
  std::jthread thread;         // last, so it is joined before the rest goes
};

}  // namespace

struct BatchController::Impl {
  Impl(ProgramState& programState, JobWindows& jobWindows, UiDispatcher& uiDispatcher)
      : state(programState), windows(jobWindows), dispatcher(uiDispatcher) {}

  enum class Started : std::uint8_t { kStarted, kNotStarted, kOpenFailed };

  bool Active() const { return opening || current != nullptr; }
  bool MayStart() const { return !shuttingDown && !Active(); }

  Started StartJob(unsigned jobMode) {
    if (!MayStart()) return Started::kNotStarted;
    opening = true;  // the job is active from here on
    OpenedArchive opened;
    const OpenResult result = OpenSource(windows, *state.list, (jobMode & kModeFromList) != 0, opened);
    opening = false;
    if (result != OpenResult::kOpened) return result == OpenResult::kFailed ? Started::kOpenFailed : Started::kNotStarted;
    // The dialog or the warning may have run while the program was closing.
    if (shuttingDown) return Started::kNotStarted;
    const bool writes = (jobMode & kModeViewOnly) == 0;
    if (writes && !EnsureWriter()) {
      windows.ShowWarning(kCannotWriteText, kCannotWriteCaption);
      return Started::kOpenFailed;
    }

    windows.SetJobCommandsEnabled(false);
    windows.ShowProgressBox();
    windows.SetProgressText(kProgressInitial);

    // The blocks are shared by every job: a cancelled worker may still be
    // finishing its image, so it is joined before a new worker starts. It
    // never waits for this thread (its hand-off is closed), so this cannot
    // block for long. A worker that finished normally touches no block after
    // its job-done hand-off and may still be in its last hand-off (the one
    // that started this job), so it is only joined once it has left.
    JoinFinishedWorkers();

    current = std::make_unique<Job>(dispatcher, windows, std::move(opened), jobMode);
    Job& job = *current;
    writerProblems.SetLink(&job.link);
    job.thread = std::jthread([this, &job](std::stop_token stop) { WorkerMain(job, stop); });
    return Started::kStarted;
  }

  void WorkerMain(Job& job, std::stop_token stop) {
    const bool writes = (job.mode & kModeViewOnly) == 0;
    RenderTargets targets{state.canvas.get(), &job.link, writes ? writer.get() : nullptr};
    ImageRenderer renderer(state.options, targets, job.link, stop);
    ConvertArchive(job.archive.file, job.archive.baseName, *state.buffers, state.palette,
                   ConversionHooks{renderer, job.link, job.link, stop});
    // Reading is over: the input is closed here, on the only thread that
    // reads it, also after a cancel.
    job.archive.file.Close();
    if (!stop.stop_requested() && job.link.handOff().Send([this, &job] { FinishJob(job); })) {
      job.link.handOff().Send([this] { ContinueBatch(); });
    }
    job.exited.store(true, std::memory_order_release);
  }

  // The job-done hand-off: menu back, progress box gone, job no longer active.
  void FinishJob(Job& job) {
    if (current.get() != &job) return;
    windows.SetJobCommandsEnabled(true);
    windows.DestroyProgressBox();
    retired.push_back(std::move(current));
  }

  void CancelJob() {
    if (!current) return;
    Job& job = *current;
    job.cancelled = true;
    job.thread.request_stop();
    job.link.handOff().Close();
    retired.push_back(std::move(current));
    state.list->Clear();
    windows.SetJobCommandsEnabled(true);
    windows.DestroyProgressBox();
  }

  void TakeNext() {
    // A loop, not a recursion: every entry that fails to open is skipped
    // once its warning is closed, and the next one is tried.
    while (MayStart()) {
      if (!state.list->TakeNext()) return;
      mode = kModeFromList;
      if (StartJob(mode) != Started::kOpenFailed) return;
    }
  }

  void ContinueBatch() {
    if (!state.list->Empty()) TakeNext();
  }

  void StartFromDialog(unsigned jobMode) {
    if (!MayStart()) return;
    mode = jobMode;
    StartJob(jobMode);
  }

  AppendTally Folder() {
    if (!MayStart()) return {};
    mode = 0;
    const std::optional<std::string> folder = windows.AskFolder();
    if (!folder || shuttingDown) return {};
    state.list->Clear();
    const AppendTally tally = AppendFolder(*folder, *state.list);
    TakeNext();
    return tally;
  }

  AppendTally HandleDrop(const std::vector<std::string>& paths) {
    const AppendTally tally = AppendDropped(paths, *state.list);
    if (state.list->cursor() == 0 && !Active()) ContinueBatch();
    return tally;
  }

  bool EnsureWriter() {
    if (!writer) writer = BmpWriter::Create(state.outputDirectory, writerProblems);
    return writer != nullptr;
  }

  void JoinFinishedWorkers() {
    std::erase_if(retired, [](const std::unique_ptr<Job>& job) {
      if (!job->cancelled && !job->exited.load(std::memory_order_acquire)) return false;
      job->thread.join();
      return true;
    });
  }

  void Shutdown() {
    shuttingDown = true;
    if (current) retired.push_back(std::move(current));
    for (const std::unique_ptr<Job>& job : retired) {
      job->thread.request_stop();
      job->link.handOff().Close();
    }
    // Every worker now runs to its end without waiting for this thread.
    for (const std::unique_ptr<Job>& job : retired) {
      if (job->thread.joinable()) job->thread.join();
    }
    retired.clear();
  }

  ProgramState& state;
  JobWindows& windows;
  UiDispatcher& dispatcher;
  unsigned mode = 0;
  bool opening = false;  // StartJob is opening the archive (dialogs may run)
  bool shuttingDown = false;
  WriterProblems writerProblems;
  std::unique_ptr<BmpWriter> writer;            // made once, for the first job that writes
  std::unique_ptr<Job> current;                 // the active job's worker
  std::vector<std::unique_ptr<Job>> retired;    // ended jobs whose workers are not joined yet
};

BatchController::BatchController(ProgramState& state, JobWindows& windows, UiDispatcher& dispatcher)
    : impl_(std::make_unique<Impl>(state, windows, dispatcher)) {}

BatchController::~BatchController() { Shutdown(); }

void BatchController::Convert() { impl_->StartFromDialog(0); }
void BatchController::View() { impl_->StartFromDialog(kModeViewOnly); }
AppendTally BatchController::Folder() { return impl_->Folder(); }
AppendTally BatchController::HandleDrop(const std::vector<std::string>& paths) { return impl_->HandleDrop(paths); }
void BatchController::TakeNext() { impl_->TakeNext(); }
void BatchController::ContinueBatch() { impl_->ContinueBatch(); }
void BatchController::CancelJob() { impl_->CancelJob(); }
void BatchController::Shutdown() { impl_->Shutdown(); }
bool BatchController::JobActive() const { return impl_->Active(); }
unsigned BatchController::ConversionMode() const { return impl_->mode; }

}  // namespace pallimor
