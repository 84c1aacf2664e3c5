#pragma once
// One of grpconv's parallel jobs: its own fixed blocks, made once, and its
// own palette and BMP writer, reused for every archive it converts. Nothing
// here is shared with other workers but the console and the options.

#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "archive/buffers.h"
#include "archive/conversion.h"
#include "archive/palette.h"
#include "cli/console.h"
#include "cli/problem_lines.h"
#include "output/background.h"
#include "output/bmp_writer.h"

namespace pallimor::cli {

struct ArchiveOutcome {
  std::size_t images = 0;   // images in the archive's index
  std::size_t written = 0;  // BMP files written (0 in a dry run)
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
  // `outputDirectory` as BmpWriter takes it; `dryRun` makes no writer. Null
  // when the memory cannot be had.
  static std::unique_ptr<ArchiveWorker> Create(const std::string& outputDirectory, bool dryRun,
                                               const BackgroundOptions& options, Console& console,
                                               std::stop_token stop);

  ArchiveOutcome Convert(const std::string& path, std::string_view baseName);

 private:
  ArchiveWorker(const BackgroundOptions& options, Console& console, std::stop_token stop);

  const BackgroundOptions& options_;
  Console& console_;
  std::stop_token stop_;
  std::unique_ptr<ArchiveBuffers> buffers_;
  Palette palette_{};
  ProblemLines problems_;
  ProgressCount progress_;
  std::unique_ptr<BmpWriter> writer_;  // reports to problems_, so declared after it
};

}  // namespace pallimor::cli
