#include "cli/archive_worker.h"

#include <new>

#include "archive/byte_source.h"
#include "output/render.h"

namespace pallimor::cli {

void ProgressCount::Progress(ProgressWord word) {
  if (word.IsAnalysing()) return;
  if (word.imageNumber() == 0) {
    console_.ImagesFound(word.imageCount());
  } else {
    console_.ImageDone();
  }
  ++started_;
}

void ProgressCount::End() {
  if (started_ > 0) console_.ImageDone();
}

std::unique_ptr<ArchiveWorker> ArchiveWorker::Create(const std::string& outputDirectory, bool dryRun,
                                                     const BackgroundOptions& options, Console& console,
                                                     std::stop_token stop) {
  std::unique_ptr<ArchiveWorker> worker(new (std::nothrow) ArchiveWorker(options, console, std::move(stop)));
  if (!worker) return nullptr;
  worker->buffers_ = ArchiveBuffers::Create();
  if (!worker->buffers_) return nullptr;
  if (!dryRun) {
    worker->writer_ = BmpWriter::Create(outputDirectory, worker->problems_);
    if (!worker->writer_) return nullptr;
  }
  return worker;
}

ArchiveWorker::ArchiveWorker(const BackgroundOptions& options, Console& console, std::stop_token stop)
    : options_(options), console_(console), stop_(std::move(stop)), problems_(console), progress_(console) {}

ArchiveOutcome ArchiveWorker::Convert(const std::string& path, std::string_view baseName) {
  ArchiveOutcome outcome;
  FileSource file(path);
  if (!file.IsOpen()) {
    console_.Error(path + ": " + std::string(Describe(Problem::kReadFailed)));
    outcome.failures = 1;
    return outcome;
  }
  problems_.Begin(path);
  progress_.Begin();
  // No canvas: grpconv shows no preview.
  ImageRenderer renderer(options_, {nullptr, nullptr, writer_.get()}, problems_, stop_);
  const RunResult result = ConvertArchive(file, baseName, *buffers_, palette_, {renderer, progress_, problems_, stop_});
  progress_.End();

  outcome.images = result.imageCount;
  outcome.failures = problems_.failures();
  if (writer_ != nullptr && result.outcome != RunOutcome::kStopped) {
    outcome.written = result.imagesRendered - problems_.imagesNotWritten();
  }
  return outcome;
}

}  // namespace pallimor::cli
