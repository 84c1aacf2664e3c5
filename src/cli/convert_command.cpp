/*
 * Runs a whole conversion: makes the output folder, lists and groups the archives, shares the
 * groups out among workers and sums up. The checks that can end the run early come before any
 * worker starts. Workers take groups through a shared counter and write their results into a
 * vector with one slot per archive, so the totals need no lock. The totals are read once the
 * threads are through and decide both the summary and the exit status.
 */
#include "cli/convert_command.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "cli/archive_list.h"
#include "cli/archive_worker.h"
#include "cli/worker_threads.h"
#include "cli/output_tree.h"
#include "platform/file_system.h"

namespace pallimor::cli {

namespace {

struct Totals {
  std::size_t images = 0;
  std::size_t written = 0;
  std::size_t failures = 0;
};

Totals Sum(const std::vector<ArchiveOutcome>& outcomes) {
  Totals totals;
  for (const ArchiveOutcome& outcome : outcomes) {
    totals.images += outcome.images;
    totals.written += outcome.written;
    totals.failures += outcome.failures;
  }
  return totals;
}

// Without a background in the settings the options keep their defaults.
void ApplyBackground(const ConvertSettings& settings, BackgroundOptions& options) {
  if (!settings.background) return;
  options.SetUseBackground(true);
  options.SetColor(*settings.background);
}

void Summarise(const ConvertSettings& settings, const ArchiveList& list, const std::vector<ArchiveOutcome>& outcomes,
               Console& console) {
  const Totals totals = Sum(outcomes);
  const std::string extension(FileExtension(settings.format));
  const std::string problems = totals.failures == 0 ? "" : ", " + std::to_string(totals.failures) + " problem(s)";
  if (settings.dryRun) {
    // Outcomes and list share their indices, so outcomes[i] belongs to list.paths[i].
    for (std::size_t i = 0; i < list.paths.size(); ++i) {
      console.Result(list.paths[i] + ": " + std::to_string(outcomes[i].images) + " image(s) as " +
                     OutputStem(list, i) + "nn" + extension);
    }
    console.Result(std::to_string(list.paths.size()) + " archive(s), " + std::to_string(totals.images) +
                   " image(s) decoded, nothing written (dry run)" + problems);
    return;
  }
  const std::string folder = settings.outputDirectory.empty() ? "the current folder" : settings.outputDirectory;
  // substr(1) drops the extension's first character, so that ".png" reads as "png" in the
  // sentence.
  console.Result(std::to_string(list.paths.size()) + " archive(s), " + std::to_string(totals.written) +
                 " " + extension.substr(1) + " file(s) written to " +
                 folder + problems);
}

}  // namespace

int RunConvert(const ConvertSettings& settings, Console& console, std::stop_token stop) {
  // An empty output directory stands for the current folder, which needs no making; a dry run
  // makes no folder at all.
  if (!settings.dryRun && !settings.outputDirectory.empty()) {
    if (const int error = platform::MakeFolders(settings.outputDirectory); error != 0) {
      console.Error("cannot make the output folder " + settings.outputDirectory + ": " + SystemReason(error));
      return kExitFailure;
    }
  }
  std::unique_ptr<OutputTree> tree;
  if (settings.tree && !settings.dryRun) {
    tree = std::make_unique<OutputTree>(settings.outputDirectory);
    if (tree->error() != 0) {
      console.Error("cannot open the output folder " + settings.outputDirectory + ": " + SystemReason(tree->error()));
      return kExitFailure;
    }
  }
  const ArchiveList list = CollectArchives(settings.paths, settings.tree, console);
  const std::vector<std::vector<std::size_t>> groups = GroupByOutputName(list);
  if (!settings.dryRun) WarnAboutReplacedFiles(list, groups, settings.format, console);
  BackgroundOptions options;
  ApplyBackground(settings, options);

  // This thread's job makes its blocks first: if not even one job can have
  // them, nothing starts. Every other job makes its blocks on its own thread,
  // so that they do not wait for one another's zero-filling; one that cannot
  // have them leaves its share of the archives to the others.
  const std::size_t workerCount = UsefulWorkerCount(settings.jobs, groups.size(), std::thread::hardware_concurrency());
  WorkerCensus census(workerCount, console);
  // A writer thread beside each job pays only with a processor to spare for
  // it; with every processor busy converting, it would only take turns.
  const bool writerThreads = 2 * workerCount <= std::max(1u, std::thread::hardware_concurrency());
  std::unique_ptr<ArchiveWorker> first =
      ArchiveWorker::Create(settings, tree.get(), options, console, stop, writerThreads);
  if (!first) {
    console.Error("not enough memory for a job");
    return kExitFailure;
  }
  census.WorkerReady(true);
  // Sized in full before the threads start: the vector must not grow while workers write to its
  // elements.
  std::vector<ArchiveOutcome> outcomes(list.paths.size());  // each written by one worker only
  std::atomic<std::size_t> nextGroup{0};
  const auto work = [&](ArchiveWorker& worker) {
    // The atomic increment hands each group to exactly one worker. A worker leaves the loop when
    // the number it draws is past the last group.
    for (std::size_t g = nextGroup++; g < groups.size(); g = nextGroup++) {
      for (const std::size_t index : groups[g]) {
        // Asked before every archive, also within a group. Archives not reached keep their zeroed
        // outcome.
        if (stop.stop_requested()) return;
        outcomes[index] = worker.Convert(list.paths[index], list.baseNames[index], list.subfolders[index]);
        console.ArchiveDone();
      }
    }
  };
  console.StartProgress(list.paths.size());
  RunOnThreads(
      workerCount, [&] { work(*first); },
      [&] {
        const auto worker = ArchiveWorker::Create(settings, tree.get(), options, console, stop, writerThreads);
        // Reported on failure as well, so that the census hears from this thread whether or not it
        // has a worker.
        census.WorkerReady(worker != nullptr);
        if (worker) work(*worker);
      },
      census);
  console.FinishProgress();

  // Comes before the summary and the failure check, so an interrupted run prints no totals and
  // returns its own status even when archives failed.
  if (stop.stop_requested()) {
    console.Error("interrupted; every file written is complete, the rest were not converted");
    return kExitInterrupted;
  }
  if (!settings.quiet) Summarise(settings, list, outcomes, console);
  // A folder that could not be searched completely fails the run even if every archive found was
  // converted. `quiet` drops the summary but not the status.
  return list.failed || Sum(outcomes).failures > 0 ? kExitFailure : 0;
}

}  // namespace pallimor::cli
