#pragma once
// The conversion run: one opened archive in, one decoded image after another
// out to an image sink, with progress words for the job's progress box.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>

#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/palette.h"
#include "archive/problem.h"
#include "archive/progress_word.h"

namespace pallimor {

// One decoded image, handed to the sink. The pixels live in the image buffer
// (width * height palette indices, row-major, top row first); the sink may
// overwrite the whole buffer, for instance with a 24-bit composite.
struct DecodedImage {
  std::span<std::uint8_t, kImageBufferSize> buffer;
  int width = 0;
  int height = 0;
  const Palette& palette;

  std::size_t PixelCount() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
};

class ImageSink {
 public:
  virtual ~ImageSink() = default;
  virtual void RenderImage(DecodedImage& image, std::string_view baseName, int imageNumber) = 0;
};

struct RunResult {
  // What ended the run before its images were all handed on or skipped:
  // kFileTooSmall, kNotAnArchive or kReadFailed before the first image, or
  // kStopped when the stop token fired (no image was started after that).
  // Empty when the archive was converted.
  std::optional<Failure> fatal;
  bool converted() const { return !fatal; }
  bool stopped() const { return fatal == Problem::kStopped; }
  std::size_t imageCount = 0;    // chunks in the index
  std::size_t imagesRendered = 0;
  std::size_t imagesSkipped = 0;
};

struct ConversionHooks {
  ImageSink& sink;
  ProgressReceiver& progress;
  ProblemReceiver& problems;
  std::stop_token stop = {};  // checked before each image is started
};

// Runs the whole conversion of one archive. The palette is the program's one
// Palette, overwritten for every image.
RunResult ConvertArchive(ByteSource& file, std::string_view baseName, ArchiveBuffers& buffers, Palette& palette,
                         ConversionHooks hooks);

}  // namespace pallimor
