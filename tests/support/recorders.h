#pragma once
// Recorders that plug into a conversion run in the tests.

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "archive/conversion.h"

namespace pallimor::testkit {

struct RenderedImage {
  int number = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  Palette palette{};
  std::string baseName;
};

class RecordingSink final : public ImageSink {
 public:
  void RenderImage(DecodedImage& image, std::string_view baseName, int imageNumber) override {
    RenderedImage copy;
    copy.number = imageNumber;
    copy.width = image.width;
    copy.height = image.height;
    copy.pixels.assign(image.buffer.begin(), image.buffer.begin() + static_cast<std::ptrdiff_t>(image.PixelCount()));
    copy.palette = image.palette;
    copy.baseName = std::string(baseName);
    images.push_back(std::move(copy));
  }
  std::vector<RenderedImage> images;
};

class RecordingProgress final : public ProgressReceiver {
 public:
  void Progress(ProgressWord word) override { words.push_back(word.raw()); }
  std::vector<std::uint32_t> words;
};

class RecordingProblems final : public ProblemReceiver {
 public:
  void Report(const ProblemReport& report) override {
    reports.push_back({report.problem, report.imageNumber});
  }
  struct Entry {
    Problem problem;
    int imageNumber;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  std::vector<Entry> reports;
};

// One conversion run with every receiver recording.
struct RecordedRun {
  RunResult Convert(ByteSource& source, std::string_view baseName = "X", std::stop_token stop = {}) {
    return ConvertArchive(source, baseName, *buffers, palette, {sink, progress, problems, stop});
  }

  std::unique_ptr<ArchiveBuffers> buffers = ArchiveBuffers::Create();
  Palette palette{};
  RecordingSink sink;
  RecordingProgress progress;
  RecordingProblems problems;
};

}  // namespace pallimor::testkit
