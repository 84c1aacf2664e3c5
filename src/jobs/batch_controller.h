#pragma once
// Runs one job at a time on a worker thread and chains the entries of the
// pending list into a batch. Lives on the user-interface thread; every public
// function is called there. The worker talks back only through synchronous
// hand-offs (progress, preview, cannot write, job done, continue batch). The
// user-interface thread never waits for a worker that may be scanning or
// reading: a job that starts while a cancelled worker is still finishing its
// image waits for that worker's end (it tells when it has ended) before its
// own worker takes the shared blocks.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/hand_off.h"
#include "jobs/job_events.h"
#include "jobs/job_mode.h"
#include "jobs/pending_list.h"

namespace pallimor {

class BackgroundOptions;
class PreviewCanvas;
struct ProgramState;  // defined in program_state.h

// The archive the preview can step through: the last one whose job showed
// an image, and the image it shows (or was last asked to show).
struct BrowsePosition {
  std::string path;
  std::size_t shown = 0;  // counted from 0
  std::size_t count = 0;  // images in its index
};

class BatchController {
 public:
  // `state` holds the blocks, the list, the options and the output choice
  // (read when each job that writes starts); it, `events` and
  // `dispatcher` must outlive the controller.
  BatchController(ProgramState& state, JobEvents& events, UiDispatcher& dispatcher);
  BatchController(const BatchController&) = delete;
  BatchController& operator=(const BatchController&) = delete;
  ~BatchController();  // Shutdown()

  // Job commands; each does nothing while a job is active (the user
  // interface takes them away then, between JobStarted and JobEnded).
  void Convert();  // kConvertMode: the open-file dialog, files written
  void View();     // kViewMode: the open-file dialog, nothing written
  // The folder dialog, then (unless cancelled) the list emptied, the scan and
  // TakeNext(). Tells how many archives were listed or dropped.
  AppendTally Folder();

  // Dropped paths, in the order given: folders scanned, files appended; the
  // batch starts when idle. Tells how many archives were listed or dropped.
  AppendTally HandleDrop(const std::vector<std::string>& paths);

  // Takes the next entry and starts its job unless one is active.
  void TakeNext();
  // Goes on with the list if it is not empty.
  void ContinueBatch();
  // File > Unpack: the open-file dialog, then the archive unpacked into the
  // folder BASE/ of the chosen output folder (the user is asked first when
  // it exists). File > Pack: the folder dialog, then the folder packed into
  // FOLDER.GRP beside it (asked first when it exists). Each runs as a job
  // with the progress box and can be stopped; a refusal is told as
  // EditRefused. Nothing happens while a job is active.
  void Unpack();
  void Pack();

  // The user stops the running job; the rest of the batch is dropped.
  void CancelJob();

  // Where the preview stands in its archive; nullopt before any job has
  // shown an image, and after the archive could not be opened again.
  std::optional<BrowsePosition> Browsable() const;
  // Shows image `number` (below the position's count) of that archive in the
  // preview: a small job on a worker, like a conversion's but for one image,
  // with no progress box and nothing written, told by ImageShown. Asked
  // while such a job runs, it follows that one (the last asked wins); while
  // another job runs, nothing happens. An archive that can no longer be
  // opened is told as CannotRead and ends browsing.
  void ShowImage(std::size_t number);

  // Closing the program: stops any worker at its next safe point and closes
  // the hand-offs so it cannot wait for this thread; returns at once. No job
  // starts afterwards and no event is sent. Safe to call more than once, also
  // from inside a hand-off or while a CannotWrite event holds the worker.
  void Shutdown();
  // After Shutdown: waits up to `limit` for every worker to end (a read that
  // hangs may keep one) and joins those that did. True when none is left;
  // the blocks may then go. The destructor waits without a limit.
  bool WaitForWorkers(std::chrono::milliseconds limit);

  bool JobActive() const;
  // The mode of the running job, or of the last one started; Folder sets
  // kConvertMode before its dialog.
  JobMode Mode() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pallimor
