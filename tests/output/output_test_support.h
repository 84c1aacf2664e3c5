#pragma once
// Helpers of the output tests: an image held in the real fixed buffers, and
// the checks that independent readers see our BMP and PNG files as the
// images we encoded.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "archive/buffers.h"
#include "archive/conversion.h"
#include "archive/palette.h"
#include "archive/problem.h"
#include "output/image_file_writer.h"
#include "support/archive_builder.h"
#include "support/files.h"
#include "support/pattern_image.h"
#include "support/recorders.h"
#include "support/scratch_folder.h"

namespace pallimor::testkit {

// Writes one image as the renderer does, recording the problem the writer
// gives back; true when the file was written.
inline bool WriteAndRecord(ImageFileWriter& writer, RecordingProblems& problems, const DecodedImage& image,
                           std::string_view baseName, int imageNumber, OutputDepth depth, std::stop_token stop = {}) {
  const WriteResult result = writer.Write(image, baseName, imageNumber, depth, std::move(stop));
  if (result.problem) problems.Report(*result.problem);
  return result.written;
}

// One image in a real image buffer, as a conversion run hands it on.
class ImageFixture {
 public:
  ImageFixture();
  // Copies the test image's indices into the buffer and takes its palette.
  DecodedImage Load(const TestImage& image);
  std::span<std::uint8_t, kImageBufferSize> buffer() { return buffers_->image(); }
  Palette& palette() { return palette_; }

 private:
  std::unique_ptr<ArchiveBuffers> buffers_;
  Palette palette_{};
};

// Red, green, blue per pixel, rows top down: the image an 8-bit file shows.
Bytes IndexedRgb(const TestImage& image);
// The same from a 24-bit image of blue, green, red bytes.
Bytes TrueColorRgb(std::span<const std::uint8_t> bgr, int width, int height);

// Collects BMP files with the pixels they must decode to, and has PIL and
// ImageMagick read them all in one go. The expected pixels are kept in a
// folder of its own, never beside the files.
class DecoderCheck {
 public:
  void Expect(const std::string& bmpPath, const Bytes& rgb, int width, int height);
  // Whether they agree, and which decoder was missing (empty: none).
  struct Outcome {
    ::testing::AssertionResult agree;
    std::string missing;
  };
  Outcome Check() const;

 private:
  ScratchFolder folder_;
  std::vector<std::string> lines_;
};

// Expects the decoders of a DecoderCheck to agree; when one of them is not
// installed and the other agrees, skips the test, naming the missing one.
// Further messages may be streamed into it.
#define EXPECT_DECODERS_AGREE(check)                                              \
  if (const auto outcome_ = (check).Check(); outcome_.agree && !outcome_.missing.empty()) \
    GTEST_SKIP() << outcome_.missing;                                             \
  else                                                                            \
    EXPECT_TRUE(outcome_.agree)

// What a PNG file must show: its size and, as red, green, blue, alpha per
// pixel, what every viewer must see; for indexed files also the indices, the
// 768 palette bytes red, green, blue and the tRNS opacities (none: the file
// must have no tRNS chunk).
struct PngExpectation {
  int width = 0;
  int height = 0;
  bool indexed = true;
  Bytes rgba;
  Bytes indices;
  Bytes palette;
  std::optional<Bytes> opacities;
};

// An indexed file of the test image, with these tRNS opacities (or none:
// opaque everywhere).
PngExpectation IndexedPng(const TestImage& image, std::optional<Bytes> opacities);
// An RGB file of a 24-bit image of blue, green, red bytes.
PngExpectation RgbPng(std::span<const std::uint8_t> bgr, int width, int height);

// Collects PNG files with what they must show, and has pngcheck, PIL and
// ImageMagick read them all in one go.
class PngDecoderCheck {
 public:
  void Expect(const std::string& pngPath, const PngExpectation& expected);
  // Failure when any reader disagrees. When the readers there agree but one
  // is missing, success with `skipped` saying which; the caller skips.
  ::testing::AssertionResult ReadersAgree(std::string& skipped) const;

 private:
  std::string Store(const Bytes& bytes, std::string_view what);
  ScratchFolder folder_;
  std::vector<std::string> lines_;
};

}  // namespace pallimor::testkit
