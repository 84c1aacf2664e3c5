#pragma once
// The writer of one grpconv worker on a thread of its own: while image k's
// file is written, the worker decodes image k + 1 (and k + 2). Each image is
// laid out as its BMP file (or, for PNG files, whose compressing is the
// thread's work, copied with its palette) into one of two slots made once,
// so the worker's buffers are free as soon as it is handed on and the
// thread, when it is the slower one, goes from one file to the next without
// waiting for the worker.
// The worker's own problems wait until every file handed on is written, so
// the messages come in the order they would without the thread; files are
// written one at a time, in the order handed on.
//
// Either side, finding nothing to do, first looks again for a while without
// sleeping (about the time of one image): a thread woken from sleep by the
// other is put on the other's processor, and the two would then take turns
// there rather than run at once.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>

#include "archive/buffers.h"
#include "archive/conversion.h"
#include "archive/palette.h"
#include "archive/problem.h"
#include "output/image_file_writer.h"
#include "output/image_saver.h"

namespace pallimor::cli {

class WriterThread final : public ImageSaver, public ProblemReceiver {
 public:
  // `problems` takes the writer's problems, reported from the thread as each
  // file is given up, and the worker's, passed on in order. Null when the
  // blocks or the thread cannot be had.
  static std::unique_ptr<WriterThread> Create(ImageFileWriter& writer, ProblemReceiver& problems);
  ~WriterThread() override;  // writes the files in hand first

  // Waits for a free slot, copies the image into it and returns `written`;
  // the file is written later, on the thread, which reports its problem.
  // `baseName` must stay valid until Finish().
  WriteResult Write(const DecodedImage& image, std::string_view baseName, int imageNumber, OutputDepth depth,
                    std::stop_token stop = {}) override;
  // Waits for the files in hand, then passes the report on.
  void Report(const ProblemReport& report) override;
  // Returns when every image handed on has been written (or given up).
  void Finish();

 private:
  struct Slot {
    ZeroedBlock block;  // kSlotBlockSize bytes: the BMP file laid out, or the pixels
    std::size_t fileSize = 0;  // of the file laid out (0: none can hold the image)
    bool laidOut = false;
    Palette palette{};
    std::string_view baseName;
    int imageNumber = 0;
    int width = 0;
    int height = 0;
    OutputDepth depth = OutputDepth::kIndexed;
    std::stop_token stop;
  };

  WriterThread(ImageFileWriter& writer, ProblemReceiver& problems) : writer_(writer), problems_(problems) {}
  void Run();
  // Waits, with `lock` held, until `ready` holds: first awake, letting the
  // lock go, then asleep on the condition.
  template <typename Ready>
  void WaitAwakeFirst(std::unique_lock<std::mutex>& lock, Ready ready);

  ImageFileWriter& writer_;
  ProblemReceiver& problems_;
  // slots_[first_] is the next to write; a slot is the worker's to fill
  // while it is not among the `queued_` from first_ on.
  std::array<Slot, 2> slots_;
  std::size_t first_ = 0;
  // queued_ and quitting_ change under the mutex, and are read without it
  // while waiting awake.
  std::atomic<std::size_t> queued_ = 0;
  std::atomic<bool> quitting_ = false;  // the thread ends once nothing is queued
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;  // last: starts after everything it reads
};

}  // namespace pallimor::cli
