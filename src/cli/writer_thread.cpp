#include "cli/writer_thread.h"

#include <cstring>
#include <new>
#include <system_error>

#include "archive/buffers.h"

namespace pallimor::cli {

std::unique_ptr<WriterThread> WriterThread::Create(ImageFileWriter& writer, ProblemReceiver& problems) {
  std::unique_ptr<WriterThread> thread(new (std::nothrow) WriterThread(writer, problems));
  if (!thread) return nullptr;
  thread->block_ = MakeZeroedBlock(kImageBufferSize);
  if (!thread->block_) return nullptr;
  try {
    thread->thread_ = std::thread([self = thread.get()] { self->Run(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return thread;
}

WriterThread::~WriterThread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool WriterThread::Write(const DecodedImage& image, std::string_view baseName, int imageNumber, OutputDepth depth,
                         std::stop_token stop) {
  Finish();
  // The thread is idle: the block and the fields are the caller's until
  // `busy_` is set.
  std::memcpy(block_.get(), image.buffer.data(), image.PixelCount() * BytesPerPixel(depth));
  palette_ = image.palette;
  baseName_ = baseName;
  imageNumber_ = imageNumber;
  width_ = image.width;
  height_ = image.height;
  depth_ = depth;
  stop_ = std::move(stop);
  {
    std::lock_guard lock(mutex_);
    busy_ = true;
  }
  changed_.notify_all();
  return true;
}

void WriterThread::Report(const ProblemReport& report) {
  Finish();
  problems_.Report(report);
}

void WriterThread::Finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
}

void WriterThread::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return busy_ || quitting_; });
    if (!busy_) return;  // quitting with nothing in hand
    lock.unlock();
    const DecodedImage image{std::span<std::uint8_t, kImageBufferSize>(block_.get(), kImageBufferSize), width_,
                             height_, palette_};
    writer_.Write(image, baseName_, imageNumber_, depth_, stop_);
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace pallimor::cli
