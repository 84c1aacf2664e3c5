#include "jobs/batch_controller.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "archive/conversion.h"
#include "jobs/edit_archive.h"
#include "jobs/list_sources.h"
#include "jobs/open_source.h"
#include "jobs/program_state.h"
#include "output/bmp_writer.h"
#include "output/png_format.h"
#include "output/png_writer.h"
#include "output/render.h"
#include "pack/packer.h"
#include "platform/path_access.h"
#include "platform/system_error.h"

namespace pallimor {
namespace {

// The worker's side of one job: everything it tells the user interface goes
// through the job's hand-off, which a cancel or shutdown closes.
class WorkerLink final : public ProgressReceiver, public PreviewRefresh, public ProblemReceiver {
 public:
  WorkerLink(UiDispatcher& dispatcher, JobEvents& events, bool tellsProgress)
      : handOff_(dispatcher), events_(events), tellsProgress_(tellsProgress) {}

  void Progress(ProgressWord word) override {
    if (!tellsProgress_) return;
    handOff_.Send([events = &events_, word] { events->ProgressChanged(word); });
  }

  void RefreshPreview() override {
    handOff_.Send([events = &events_] { events->PreviewChanged(); });
  }

  // Only a file that cannot be written is told (the worker waits until the
  // user has seen it); other problems are quiet in the desktop program.
  void Report(const ProblemReport& report) override {
    if (!ConcernsOutputFile(report.problem)) return;
    handOff_.Send([events = &events_] { events->CannotWrite(); });
  }

  HandOff& handOff() { return handOff_; }

 private:
  HandOff handOff_;
  JobEvents& events_;
  const bool tellsProgress_;  // false while browsing: there is no progress box
};

// Hands each image on to the renderer and keeps the number of the last one.
class ShownImages final : public ImageSink {
 public:
  explicit ShownImages(ImageSink& renderer) : renderer_(renderer) {}
  void RenderImage(DecodedImage& image, std::string_view baseName, int imageNumber) override {
    renderer_.RenderImage(image, baseName, imageNumber);
    last = imageNumber;
  }
  int last = -1;

 private:
  ImageSink& renderer_;
};

// One started job. Made on the user-interface thread when the archive is
// open; kept after the job ends until its worker has been joined.
struct Job {
  Job(UiDispatcher& dispatcher, JobEvents& events, OpenedArchive opened, JobMode jobMode,
      std::shared_ptr<ImageFileWriter> jobWriter)
      : link(dispatcher, events, !jobMode.ShowsOne()),
        archive(std::move(opened)),
        mode(jobMode),
        writer(std::move(jobWriter)) {}

  WorkerLink link;
  OpenedArchive archive;       // read and closed by the worker only
  const JobMode mode;
  // The writer of the format and folder chosen when the job started (null
  // when it writes nothing); used by the worker only, also after a cancel.
  const std::shared_ptr<ImageFileWriter> writer;
  std::shared_ptr<pack::Unpacker> unpacker;  // kUnpack: the unpacker for the chosen folder
  std::shared_ptr<pack::Packer> packer;     // kPack: the packer and where its archive goes
  std::string packFolder;
  std::string packOutput;
  bool replaceAgreed = false;  // the user agreed to write over what the output holds
  // Written by the worker before its job-done hand-off, read in it.
  int lastShown = -1;          // the last image given to the preview
  std::size_t imageCount = 0;  // images in the archive's index
  bool cancelled = false;      // user-interface thread only: stopped before its end, may still use the blocks
  std::atomic<bool> exited{false};  // the worker has returned from its last hand-off
  std::jthread thread;         // last, so it is joined before the rest goes
};

// Tells waiters that a worker has ended.
struct WorkerEnds {
  std::mutex mutex;
  std::condition_variable ended;
};

}  // namespace

struct BatchController::Impl {
  Impl(ProgramState& programState, JobEvents& jobEvents, UiDispatcher& uiDispatcher)
      : state(programState), events(jobEvents), dispatcher(uiDispatcher) {}

  bool Active() const { return opening || current != nullptr; }
  bool MayStart() const { return !shuttingDown && !Active(); }

  // The problem that kept the job from starting, told to the user already;
  // nullopt when it started, and also when nothing was to start (a job is
  // active, the program is closing, or the dialog ended without a file).
  std::optional<Failure> StartJob(JobMode jobMode) {
    if (!MayStart()) return std::nullopt;
    opening = true;  // the job is active from here on
    OpenedSource source = OpenSource(events, *state.list, jobMode.origin);
    opening = false;
    if (source.problem) return source.problem;
    // The dialog or the warning may have run while the program was closing.
    if (!source.archive || shuttingDown) return std::nullopt;
    if (jobMode.Writes()) {
      if (const std::optional<Failure> problem = EnsureWriter()) {
        events.CannotWrite();
        return problem;
      }
    }

    events.JobStarted();
    current = std::make_unique<Job>(dispatcher, events, std::move(*source.archive), jobMode,
                                    jobMode.Writes() ? writer : nullptr);
    StartWorkerWhenBlocksAreFree();
    return std::nullopt;
  }

  // The blocks are shared by every job: a cancelled worker may still be
  // finishing its image (scanning or reading), so the current job's worker
  // starts only once every cancelled one has ended; this thread never waits
  // for that, the last one to end tells it (WorkerEnded). A worker that
  // finished normally touches no block after its job-done hand-off and may
  // still be in its last hand-off (the one that started this job): it does
  // not hold the next one back.
  void StartWorkerWhenBlocksAreFree() {
    JoinFinishedWorkers();
    if (!current || current->thread.joinable() || shuttingDown) return;
    const bool blocksInUse = std::any_of(retired.begin(), retired.end(), [](const std::unique_ptr<Job>& job) {
      return job->cancelled && !job->exited.load(std::memory_order_acquire);
    });
    if (blocksInUse) return;
    Job& job = *current;
    job.thread = std::jthread([this, &job](std::stop_token stop) { WorkerMain(job, stop); });
  }

  // Posted by a worker as its very last act, and run only while the
  // controller is still there (the post holds a weak pointer to `ends`).
  void WorkerEnded() { StartWorkerWhenBlocksAreFree(); }

  // The unpack and pack jobs; a refusal, or a pack's notes, are told before
  // the job ends.
  void EditWorker(Job& job, const std::stop_token& stop) {
    std::optional<std::string> refused;
    std::vector<std::string> notes;
    if (job.mode.output == JobOutput::kUnpack) {
      // The unpacker reads the archive by its path, with blocks of its own.
      job.archive.file.Close();
      refused = UnpackArchive(*job.unpacker, job.archive.path, job.replaceAgreed, job.link, &job.link, stop);
    } else {
      refused = PackFolder(*job.packer, job.packFolder, job.packOutput, job.replaceAgreed, &job.link, notes, stop);
    }
    if (stop.stop_requested()) return;
    if (refused) {
      job.link.handOff().Send([events = &events, message = std::move(*refused)] { events->EditRefused(message); });
    } else if (!notes.empty()) {
      // Moved into the task: a shutdown inside the warning's own loop wakes
      // this worker while the task still runs.
      job.link.handOff().Send([events = &events, notes = std::move(notes)] { events->PackNoted(notes); });
    }
  }

  void WorkerMain(Job& job, std::stop_token stop) {
    if (job.mode.Edits()) {
      EditWorker(job, stop);
      EndWorker(job, stop);
      return;
    }
    // Each archive's files go to the output folder its path names when the
    // job starts: the writer opens it afresh.
    if (job.writer) job.writer->SetSubfolder({});
    RenderTargets targets{state.canvas.get(), &job.link, job.writer.get()};
    ImageRenderer renderer(state.options, targets, job.link, stop);
    ShownImages shown(renderer);
    std::optional<std::size_t> only;
    if (job.mode.ShowsOne()) only = job.mode.image;
    const RunResult result = ConvertArchive(job.archive.file, job.archive.baseName, *state.buffers, state.palette,
                                            ConversionHooks{shown, job.link, job.link, stop, only});
    job.lastShown = shown.last;
    job.imageCount = result.imageCount;
    // Reading is over: the input is closed here, on the only thread that
    // reads it, also after a cancel.
    job.archive.file.Close();
    EndWorker(job, stop);
  }

  void EndWorker(Job& job, const std::stop_token& stop) {
    if (!stop.stop_requested() && job.link.handOff().Send([this, &job] { FinishJob(job); })) {
      job.link.handOff().Send([this] { ContinueBatch(); });
    }
    {
      const std::scoped_lock lock(ends->mutex);
      job.exited.store(true, std::memory_order_release);
    }
    ends->ended.notify_all();
    // Posted, never waited for: it may be dropped once the program closes.
    dispatcher.Post([this, alive = std::weak_ptr<WorkerEnds>(ends)] {
      if (alive.lock()) WorkerEnded();
    });
  }

  // The job-done hand-off: the job is no longer active.
  void FinishJob(Job& job) {
    if (current.get() != &job) return;
    retired.push_back(std::move(current));
    if (job.mode.Edits()) {
      events.JobEnded();  // the preview, and what it can browse, are as they were
      return;
    }
    if (!job.mode.ShowsOne()) {
      browse.reset();
      if (job.lastShown >= 0) {
        browse = BrowsePosition{job.archive.path, static_cast<std::size_t>(job.lastShown), job.imageCount};
      }
      events.JobEnded();
      return;
    }
    // The archive may have changed since: its count now is the one shown.
    if (job.imageCount == 0 || !browse) {
      browse.reset();
    } else {
      browse->count = job.imageCount;
      browse->shown = std::min(browse->shown, job.imageCount - 1);
      events.ImageShown(browse->path, job.mode.image, job.imageCount);
    }
    if (const std::optional<std::size_t> next = std::exchange(pendingShow, std::nullopt)) ShowImage(*next);
  }

  void Unpack() {
    if (!MayStart()) return;
    mode = kUnpackMode;
    opening = true;
    OpenedSource source = OpenSource(events, *state.list, JobOrigin::kDialog);
    if (!source.archive || shuttingDown) {
      opening = false;
      return;
    }
    const std::string folder = UnpackFolder(state.output.directory, source.archive->baseName);
    const bool exists = platform::PathExists(folder.c_str());
    const bool agreed = !exists || events.AskReplace(folder);
    opening = false;
    if (!agreed || shuttingDown) return;
    if (!unpacker || unpackerDirectory != state.output.directory) {
      unpacker.reset();
      unpacker = pack::Unpacker::Create(state.output.directory);
      unpackerDirectory = state.output.directory;
    }
    if (!unpacker) {
      events.EditRefused(source.archive->path + ": out of memory");
      return;
    }
    events.JobStarted();
    current = std::make_unique<Job>(dispatcher, events, std::move(*source.archive), kUnpackMode, nullptr);
    current->unpacker = unpacker;
    current->replaceAgreed = exists;
    StartWorkerWhenBlocksAreFree();
  }

  void Pack() {
    if (!MayStart()) return;
    mode = kPackMode;
    opening = true;
    const std::optional<std::string> folder = events.AskFolder();
    std::string output;
    bool agreed = false;
    bool exists = false;
    if (folder && !shuttingDown) {
      output = pack::DefaultArchivePath(*folder);
      exists = platform::PathExists(output.c_str());
      agreed = !exists || events.AskReplace(output);
    }
    opening = false;
    if (!agreed || shuttingDown) return;
    if (!packer) packer = pack::Packer::Create();
    if (!packer) {
      events.EditRefused(*folder + ": out of memory; no archive written");
      return;
    }
    events.JobStarted();
    current = std::make_unique<Job>(dispatcher, events, OpenedArchive{}, kPackMode, nullptr);
    current->packer = packer;
    current->packFolder = *folder;
    current->packOutput = std::move(output);
    current->replaceAgreed = exists;
    StartWorkerWhenBlocksAreFree();
  }

  void ShowImage(std::size_t number) {
    if (!browse || number >= browse->count) return;
    if (current && current->mode.ShowsOne()) {
      browse->shown = number;
      pendingShow = number;
      return;
    }
    if (!MayStart()) return;
    browse->shown = number;
    OpenedArchive opened;
    if (const std::optional<Failure> problem = OpenArchive(browse->path, browse->path.size(), opened)) {
      const std::string path = std::move(browse->path);
      browse.reset();
      events.CannotRead(path);
      return;
    }
    current = std::make_unique<Job>(dispatcher, events, std::move(opened),
                                    JobMode{JobOrigin::kList, JobOutput::kShowImage, number}, nullptr);
    StartWorkerWhenBlocksAreFree();
  }

  void CancelJob() {
    if (!current || current->mode.ShowsOne()) return;
    Job& job = *current;
    // A job whose worker never started holds no block.
    job.cancelled = job.thread.joinable();
    job.thread.request_stop();
    job.link.handOff().Close();
    retired.push_back(std::move(current));
    state.list->Clear();
    events.JobEnded();
  }

  void TakeNext() {
    // A loop, not a recursion: every entry that fails to open is skipped
    // once its warning is closed, and the next one is tried.
    while (MayStart()) {
      if (!state.list->TakeNext()) return;
      mode = kListMode;
      if (!StartJob(mode)) return;
    }
  }

  void ContinueBatch() {
    if (!state.list->Empty()) TakeNext();
  }

  void StartFromDialog(JobMode jobMode) {
    if (!MayStart()) return;
    mode = jobMode;
    StartJob(jobMode);
  }

  AppendTally Folder() {
    if (!MayStart()) return {};
    mode = kConvertMode;
    const std::optional<std::string> folder = events.AskFolder();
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

  // The writer's blocks are made for the first job that writes, and again
  // only when the chosen format or folder has changed since (a job still
  // running keeps the old one); without them no file can be written.
  std::optional<Failure> EnsureWriter() {
    const OutputChoice& choice = state.output;
    if (!writer || writer->format() != choice.format || writer->directory() != choice.directory) {
      writer.reset();
      if (choice.format == ImageFormat::kPng) {
        writer = PngWriter::Create(choice.directory, kPngDefaultLevel);
      } else {
        writer = BmpWriter::Create(choice.directory);
      }
    }
    if (!writer) return Failure{Problem::kCannotWrite, platform::kNoMemory};
    return std::nullopt;
  }

  // Joins the workers that have ended (their thread only has to return) and
  // forgets jobs whose worker never started.
  void JoinFinishedWorkers() {
    std::erase_if(retired, [](const std::unique_ptr<Job>& job) {
      if (!job->thread.joinable()) return true;
      if (!job->exited.load(std::memory_order_acquire)) return false;
      job->thread.join();
      return true;
    });
  }

  void Shutdown() {
    shuttingDown = true;
    if (current) retired.push_back(std::move(current));
    // Every worker now runs to its end without waiting for this thread.
    for (const std::unique_ptr<Job>& job : retired) {
      job->thread.request_stop();
      job->link.handOff().Close();
    }
  }

  bool WaitForWorkers(std::optional<std::chrono::milliseconds> limit) {
    const auto allEnded = [this] {
      return std::all_of(retired.begin(), retired.end(), [](const std::unique_ptr<Job>& job) {
        return !job->thread.joinable() || job->exited.load(std::memory_order_acquire);
      });
    };
    {
      std::unique_lock lock(ends->mutex);
      if (limit) {
        ends->ended.wait_for(lock, *limit, allEnded);
      } else {
        ends->ended.wait(lock, allEnded);
      }
    }
    JoinFinishedWorkers();
    return retired.empty();
  }

  ProgramState& state;
  JobEvents& events;
  UiDispatcher& dispatcher;
  JobMode mode = kConvertMode;
  bool opening = false;  // StartJob is opening the archive (dialogs may run)
  bool shuttingDown = false;
  std::shared_ptr<ImageFileWriter> writer;      // for the jobs that write, while the choice stays
  std::shared_ptr<pack::Unpacker> unpacker;     // made for the first unpack, again when the folder changes
  std::string unpackerDirectory;                // the folder it unpacks into
  std::shared_ptr<pack::Packer> packer;         // made for the first pack
  std::unique_ptr<Job> current;                 // the active job; its worker may wait for the blocks
  std::optional<BrowsePosition> browse;         // what the preview can step through
  std::optional<std::size_t> pendingShow;       // asked while an image was being shown
  std::vector<std::unique_ptr<Job>> retired;    // ended jobs whose workers are not joined yet
  std::shared_ptr<WorkerEnds> ends = std::make_shared<WorkerEnds>();
};

BatchController::BatchController(ProgramState& state, JobEvents& events, UiDispatcher& dispatcher)
    : impl_(std::make_unique<Impl>(state, events, dispatcher)) {}

BatchController::~BatchController() {
  Shutdown();
  impl_->WaitForWorkers(std::nullopt);
}

void BatchController::Convert() { impl_->StartFromDialog(kConvertMode); }
void BatchController::View() { impl_->StartFromDialog(kViewMode); }
AppendTally BatchController::Folder() { return impl_->Folder(); }
AppendTally BatchController::HandleDrop(const std::vector<std::string>& paths) { return impl_->HandleDrop(paths); }
void BatchController::TakeNext() { impl_->TakeNext(); }
void BatchController::ContinueBatch() { impl_->ContinueBatch(); }
void BatchController::CancelJob() { impl_->CancelJob(); }
void BatchController::Unpack() { impl_->Unpack(); }
void BatchController::Pack() { impl_->Pack(); }
void BatchController::Shutdown() { impl_->Shutdown(); }
bool BatchController::WaitForWorkers(std::chrono::milliseconds limit) { return impl_->WaitForWorkers(limit); }
bool BatchController::JobActive() const { return impl_->Active(); }
std::optional<BrowsePosition> BatchController::Browsable() const { return impl_->browse; }
void BatchController::ShowImage(std::size_t number) { impl_->ShowImage(number); }
JobMode BatchController::Mode() const { return impl_->mode; }

}  // namespace pallimor
