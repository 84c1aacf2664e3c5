#pragma once
// The writer of one grpconv worker on a thread of its own: while image k's
// file is written, the worker decodes image k + 1. Each image is copied, with
// its palette, into a block made once, so the worker's buffers are free as
// soon as it is handed on. The worker's own problems wait until the file in
// hand is written, so the messages come in the order they would without the
// thread; files are written one at a time, in the order handed on.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>

#include "archive/conversion.h"
#include "archive/palette.h"
#include "archive/problem.h"
#include "output/image_file_writer.h"
#include "output/image_saver.h"

namespace pallimor::cli {

class WriterThread final : public ImageSaver, public ProblemReceiver {
 public:
  // `writer` reports its own problems (to the receiver it was made with);
  // `problems` takes the worker's. Null when the block or the thread cannot
  // be had.
  static std::unique_ptr<WriterThread> Create(ImageFileWriter& writer, ProblemReceiver& problems);
  ~WriterThread() override;  // finishes the file in hand first

  // Waits for the file in hand, then hands this image on and returns true;
  // `baseName` must stay valid until Finish().
  bool Write(const DecodedImage& image, std::string_view baseName, int imageNumber, OutputDepth depth,
             std::stop_token stop = {}) override;
  // Waits for the file in hand, then passes the report on.
  void Report(const ProblemReport& report) override;
  // Returns when every image handed on has been written (or given up).
  void Finish();

 private:
  WriterThread(ImageFileWriter& writer, ProblemReceiver& problems) : writer_(writer), problems_(problems) {}
  void Run();

  ImageFileWriter& writer_;
  ProblemReceiver& problems_;
  std::unique_ptr<std::uint8_t[]> block_;  // kImageBufferSize bytes
  Palette palette_{};

  // The image in hand, set by Write and read by the thread while `busy_`.
  std::string_view baseName_;
  int imageNumber_ = 0;
  int width_ = 0;
  int height_ = 0;
  OutputDepth depth_ = OutputDepth::kIndexed;
  std::stop_token stop_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool busy_ = false;      // an image is handed on and not yet written
  bool quitting_ = false;  // the thread ends once idle
  std::thread thread_;     // last: starts after everything it reads
};

}  // namespace pallimor::cli
