/*
 * Converts one archive at a time with blocks, palette and writer that are kept from archive to
 * archive. Create builds the worker in full or gives null. Convert then prepares the subfolder,
 * opens the file, runs the conversion and works out the outcome from the run's result and the
 * failures counted in problems_. ProgressCount turns the run's progress words into the console's
 * image counts.
 */
#include "cli/archive_worker.h"

#include <new>

#include "archive/byte_source.h"
#include "output/bmp_writer.h"
#include "output/png_writer.h"
#include "output/render.h"

namespace pallimor::cli {

// The word for image 0 announces the total, and each later one says that the image before it is
// done. With three images that makes two calls of ImageDone here, and End() adds the third for the
// last image.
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
  // A run that started no image has nothing left to count.
  if (started_ > 0) console_.ImageDone();
}

std::unique_ptr<ArchiveWorker> ArchiveWorker::Create(const ConvertSettings& settings, const OutputTree* tree,
                                                     const BackgroundOptions& options, Console& console,
                                                     std::stop_token stop, bool writerThread) {
  std::unique_ptr<ArchiveWorker> worker(new (std::nothrow) ArchiveWorker(tree, options, console, std::move(stop)));
  if (!worker) return nullptr;
  worker->buffers_ = ArchiveBuffers::Create();
  if (!worker->buffers_) return nullptr;
  // In a dry run writer_ stays null, which PrepareSubfolder and Convert take as the sign to write
  // nothing.
  if (!settings.dryRun) {
    if (settings.format == ImageFormat::kPng) {
      worker->writer_ = PngWriter::Create(settings.outputDirectory, settings.pngLevel);
    } else {
      worker->writer_ = BmpWriter::Create(settings.outputDirectory);
    }
    if (!worker->writer_) return nullptr;
    if (writerThread) {
      // The thread gets references to the writer and to problems_, so the writer has to exist
      // first.
      worker->writerThread_ = WriterThread::Create(*worker->writer_, worker->problems_);
      if (!worker->writerThread_) return nullptr;
    }
  }
  return worker;
}

ArchiveWorker::ArchiveWorker(const OutputTree* tree, const BackgroundOptions& options, Console& console,
                             std::stop_token stop)
    : tree_(tree), options_(options), console_(console), stop_(std::move(stop)), problems_(console),
      progress_(console) {}

// A subfolder that would make names too long is not made: every image then
// reports its name as too long, as in the output folder itself.
bool ArchiveWorker::PrepareSubfolder(const std::string& path, std::string_view subfolder) {
  if (writer_ == nullptr) return true;
  if (writer_->SetSubfolder(subfolder) || subfolder.empty() || tree_ == nullptr) return true;
  const std::optional<Failure> failure = tree_->MakeFolders(subfolder);
  if (!failure) return true;
  console_.Error(path + ": " + std::string(Describe(failure->problem)) + " " + writer_->directory() +
                 std::string(subfolder) + ": " + DescribeFolderError(failure->systemError));
  return false;
}

ArchiveOutcome ArchiveWorker::Convert(const std::string& path, std::string_view baseName, std::string_view subfolder) {
  ArchiveOutcome outcome;
  if (!PrepareSubfolder(path, subfolder)) {
    // PrepareSubfolder has written its message straight to the console, past problems_, so the
    // failure is counted by hand and the archive is not opened.
    outcome.failures = 1;
    return outcome;
  }
  problems_.Begin(path);
  FileSource file(path);
  if (!file.IsOpen()) {
    problems_.Report({Problem::kReadFailed, -1, {}, file.openError()});
    outcome.failures = problems_.failures();
    return outcome;
  }
  progress_.Begin();
  // No canvas: grpconv shows no preview. With a writer thread, images go to
  // it, and the run's own problems wait for the files in hand.
  ImageSaver* saver = writerThread_ ? static_cast<ImageSaver*>(writerThread_.get()) : writer_.get();
  ProblemReceiver& problems = writerThread_ ? static_cast<ProblemReceiver&>(*writerThread_) : problems_;
  ImageRenderer renderer(options_, {nullptr, nullptr, saver}, problems, stop_);
  const RunResult result = ConvertArchive(file, baseName, *buffers_, palette_, {renderer, progress_, problems, stop_});
  // Must come before problems_ is read below: files still in hand can add failures to it.
  if (writerThread_) writerThread_->Finish();
  progress_.End();

  outcome.images = result.imageCount;
  outcome.failures = problems_.failures();
  if (writer_ != nullptr && !result.stopped()) {
    // Rendered images less those whose file failed: 10 rendered and 2 not written give 8. A
    // stopped run leaves the count at 0.
    outcome.written = result.imagesRendered - problems_.imagesNotWritten();
  }
  return outcome;
}

}  // namespace pallimor::cli
