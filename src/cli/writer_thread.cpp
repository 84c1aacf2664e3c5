#include "cli/writer_thread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "archive/buffers.h"
#include "output/bmp_format.h"

namespace pallimor::cli {

namespace {

constexpr std::size_t kSlotBlockSize = std::max(kImageBufferSize, kBmpFileBlockSize);

}  // namespace

std::unique_ptr<WriterThread> WriterThread::Create(ImageFileWriter& writer, ProblemReceiver& problems) {
  std::unique_ptr<WriterThread> thread(new (std::nothrow) WriterThread(writer, problems));
  if (!thread) return nullptr;
  for (Slot& slot : thread->slots_) {
    slot.block = MakeZeroedBlock(kSlotBlockSize);
    if (!slot.block) return nullptr;
  }
  try {
    thread->thread_ = std::thread([self = thread.get()] { self->Run(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return thread;
}

WriterThread::~WriterThread() {
  // Not joinable when Create gave up before the thread ran.
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

template <typename Ready>
void WriterThread::WaitAwakeFirst(std::unique_lock<std::mutex>& lock, Ready ready) {
  if (ready()) return;
  // Longer than an image takes to decode or to write, far shorter than a
  // run: the waiting side stays on its processor for the next hand-over.
  constexpr auto kAwake = std::chrono::microseconds(500);
  lock.unlock();
  const auto until = std::chrono::steady_clock::now() + kAwake;
  do {
    for (int i = 0; i < 64 && !ready(); ++i) std::this_thread::yield();
  } while (!ready() && std::chrono::steady_clock::now() < until);
  lock.lock();
  changed_.wait(lock, ready);
}

WriteResult WriterThread::Write(const DecodedImage& image, std::string_view baseName, int imageNumber,
                                OutputDepth depth, std::stop_token stop) {
  std::size_t free = 0;
  {
    std::unique_lock lock(mutex_);
    WaitAwakeFirst(lock, [this] { return queued_ < slots_.size(); });
    free = (first_ + queued_) % slots_.size();
  }
  // Not queued: the slot is the caller's until it is.
  Slot& slot = slots_[free];
  // One copy either way: a BMP file is laid out here, where the pixels
  // would otherwise be copied, and the thread only writes it.
  slot.laidOut = writer_.format() == ImageFormat::kBmp;
  if (slot.laidOut) {
    slot.fileSize = AssembleBmp(image, depth, std::span<std::uint8_t>(slot.block.get(), kSlotBlockSize)).value_or(0);
  } else {
    // No more than the buffer holds: an image too large for it is refused
    // by the writer, from its size alone.
    std::memcpy(slot.block.get(), image.buffer.data(),
                std::min(image.PixelCount() * BytesPerPixel(depth), image.buffer.size()));
  }
  slot.palette = image.palette;
  slot.baseName = baseName;
  slot.imageNumber = imageNumber;
  slot.width = image.width;
  slot.height = image.height;
  slot.depth = depth;
  slot.stop = std::move(stop);
  {
    std::lock_guard lock(mutex_);
    ++queued_;
  }
  changed_.notify_all();
  return {true, std::nullopt};
}

void WriterThread::Report(const ProblemReport& report) {
  // With nothing queued the thread reports nothing, so problems_ is not called from both threads
  // at once.
  Finish();
  problems_.Report(report);
}

void WriterThread::Finish() {
  std::unique_lock lock(mutex_);
  WaitAwakeFirst(lock, [this] { return queued_ == 0; });
}

void WriterThread::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    WaitAwakeFirst(lock, [this] { return queued_ > 0 || quitting_; });
    if (queued_ == 0) return;  // quitting with nothing in hand
    Slot& slot = slots_[first_];
    lock.unlock();
    const DecodedImage image{std::span<std::uint8_t, kImageBufferSize>(slot.block.get(), kImageBufferSize),
                             slot.width, slot.height, slot.palette};
    const WriteResult written =
        slot.laidOut ? writer_.WriteLaidOut({slot.block.get(), slot.fileSize}, slot.baseName, slot.imageNumber, slot.stop)
                     : writer_.Write(image, slot.baseName, slot.imageNumber, slot.depth, slot.stop);
    // Reported at once: the path lives in the writer until its next file.
    if (written.problem) problems_.Report(*written.problem);
    lock.lock();
    first_ = (first_ + 1) % slots_.size();
    --queued_;
    // Told with the lock let go, so that the worker woken need not wait for it.
    lock.unlock();
    changed_.notify_all();
    lock.lock();
  }
}

}  // namespace pallimor::cli
