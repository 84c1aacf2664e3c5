/*
 * Drives one archive from its index to the sink. The index gives the image count; then each image
 * is read into the shared buffers and palette and rendered before the next one overwrites them. A
 * refused index or a stop request ends the run through result_.fatal, while a refused image is
 * reported, counted as skipped and passed over.
 */
#include "archive/conversion.h"

#include "archive/archive_reader.h"

namespace pallimor {

namespace {

class Run {
 public:
  Run(ByteSource& file, std::string_view baseName, ArchiveBuffers& buffers, Palette& palette, ConversionHooks hooks)
      : reader_(file, buffers), baseName_(baseName), buffers_(buffers), palette_(palette), hooks_(hooks) {}

  RunResult Execute() {
    const IndexResult opened = reader_.ReadIndex(&hooks_.progress, hooks_.stop);
    if (opened.refused) {
      result_.fatal = opened.refused;
      // A stop is no problem of the archive's.
      if (*opened.refused != Problem::kStopped) Report(opened.refused->problem, -1, opened.refused->systemError);
      return result_;
    }
    for (const Problem warning : opened.warnings.view()) Report(warning);

    const std::size_t count = reader_.imageCount();
    result_.imageCount = count;
    for (std::size_t k = 0; k < count; ++k) {
      if (Stopped()) return result_;
      hooks_.progress.Progress(ProgressWord::Image(count, k));
      // Catches a stop requested during the progress call, before the image is read.
      if (Stopped()) return result_;
      ConvertImage(k);
    }
    return result_;
  }

 private:
  void ConvertImage(std::size_t k) {
    const int number = static_cast<int>(k);
    const ImageResult image = reader_.ReadImage(k, palette_);
    for (const Problem warning : image.warnings.view()) Report(warning, number);
    if (image.skipped) {
      Report(image.skipped->problem, number, image.skipped->systemError);
      ++result_.imagesSkipped;
      return;
    }
    // A stop that came during decoding drops the image uncounted, so rendered plus skipped can be
    // less than imageCount.
    if (Stopped()) return;
    DecodedImage decoded{buffers_.image(), image.width, image.height, palette_};
    hooks_.sink.RenderImage(decoded, baseName_, number);
    ++result_.imagesRendered;
  }

  // Also records the stop in result_.fatal, so a caller only has to return.
  bool Stopped() {
    if (!hooks_.stop.stop_requested()) return false;
    result_.fatal = Failure{Problem::kStopped};
    return true;
  }

  // Image numbers count from 0, so -1 marks a problem of the archive as a whole.
  void Report(Problem problem, int imageNumber = -1, int systemError = 0) {
    hooks_.problems.Report({problem, imageNumber, {}, systemError});
  }

  ArchiveReader reader_;
  std::string_view baseName_;
  ArchiveBuffers& buffers_;
  Palette& palette_;
  ConversionHooks hooks_;
  RunResult result_;
};

}  // namespace

RunResult ConvertArchive(ByteSource& file, std::string_view baseName, ArchiveBuffers& buffers, Palette& palette,
                         ConversionHooks hooks) {
  return Run(file, baseName, buffers, palette, hooks).Execute();
}

}  // namespace pallimor
