#pragma once
// One of grpconv's parallel jobs: its own fixed blocks, made once, and its
// own palette and BMP or PNG writer, reused for every archive it converts;
// the writer may run on a thread of its own, writing one file while the next
// image is decoded.
// Nothing here is shared with other workers but the console, the options
// and the output tree.

#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "archive/buffers.h"
#include "archive/conversion.h"
#include "archive/palette.h"
#include "cli/console.h"
#include "cli/options.h"
#include "cli/output_tree.h"
#include "cli/problem_lines.h"
#include "cli/writer_thread.h"
#include "output/background.h"
#include "output/image_file_writer.h"

namespace pallimor::cli {

struct ArchiveOutcome {
  bool indexed = false;     // the archive was read and recognised
  std::size_t images = 0;   // images in the archive's index
  std::size_t written = 0;  // files written (0 in a dry run)
  std::size_t failures = 0;
};

// Counts images for the console's progress bar from the run's progress
// words: an image is done when the next one starts or the run ends.
class ProgressCount final : public ProgressReceiver {
 public:
  explicit ProgressCount(Console& console) : console_(console) {}
  void Begin() { started_ = 0; }
  void Progress(ProgressWord word) override;
  void End();

 private:
  Console& console_;
  std::size_t started_ = 0;
};

class ArchiveWorker {
 public:
  // The writer of the settings' format and folder, none in a dry run, on a
  // thread of its own with `writerThread`; `tree` (null without --tree) makes
  // the subfolders. Null when the memory cannot be had.
  static std::unique_ptr<ArchiveWorker> Create(const ConvertSettings& settings, const OutputTree* tree,
                                               const BackgroundOptions& options, Console& console,
                                               std::stop_token stop, bool writerThread = true);

  // `subfolder` as ArchiveList holds it: the files go there, below the
  // output folder, made first when missing.
  ArchiveOutcome Convert(const std::string& path, std::string_view baseName, std::string_view subfolder = {});

 private:
  ArchiveWorker(const OutputTree* tree, const BackgroundOptions& options, Console& console, std::stop_token stop);
  bool PrepareSubfolder(const std::string& path, std::string_view subfolder);

  const OutputTree* tree_;

  const BackgroundOptions& options_;
  Console& console_;
  std::stop_token stop_;
  std::unique_ptr<ArchiveBuffers> buffers_;
  Palette palette_{};
  ProblemLines problems_;
  ProgressCount progress_;
  std::unique_ptr<ImageFileWriter> writer_;  // reports to problems_, so declared after it
  std::unique_ptr<WriterThread> writerThread_;  // runs writer_, so declared after it
};

}  // namespace pallimor::cli
