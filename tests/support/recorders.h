#pragma once
// Recorders that plug into a conversion run in the tests.

#include <cstdint>
#include <memory>
#include <ostream>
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

// One reported problem; `path` is the output path the report names, if any.
struct RecordedProblem {
  Problem problem;
  int imageNumber = -1;
  std::string path = {};
  friend bool operator==(const RecordedProblem&, const RecordedProblem&) = default;
  // How GoogleTest shows one in a failure.
  friend void PrintTo(const RecordedProblem& p, std::ostream* out) {
    *out << "{" << Describe(p.problem) << ", image " << p.imageNumber;
    if (!p.path.empty()) *out << ", " << p.path;
    *out << "}";
  }
};

class RecordingProblems final : public ProblemReceiver {
 public:
  using Entry = RecordedProblem;
  void Report(const ProblemReport& report) override {
    reports.push_back({report.problem, report.imageNumber, std::string(report.path)});
    systemErrors.push_back(report.systemError);
  }
  std::vector<RecordedProblem> reports;
  std::vector<int> systemErrors;  // one per report, 0 when the system gave no reason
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
