/*
 * Serves positioned reads from memory or from a platform file under one convention: a size or byte
 * count beside an error code that is 0 on success.
 */
#include "archive/byte_source.h"

#include <algorithm>
#include <cstring>

namespace pallimor {

IoResult MemorySource::ReadAt(std::int64_t offset, std::span<std::uint8_t> dst) {
  const auto size = static_cast<std::int64_t>(bytes_.size());
  if (offset < 0) return {0, platform::kInvalidArgument};
  // Reading at or past the end succeeds with 0 bytes, which also keeps the subtraction below
  // positive.
  if (offset >= size) return {0};
  // With 100 bytes held, a 16-byte read at offset 90 copies and reports 10.
  const auto count = static_cast<std::size_t>(std::min<std::int64_t>(size - offset, static_cast<std::int64_t>(dst.size())));
  std::memcpy(dst.data(), bytes_.data() + offset, count);
  return {static_cast<std::int64_t>(count)};
}

// `file_` is declared before `openError_`, so it is already constructed when Open runs on it.
FileSource::FileSource(const std::string& path) : openError_(file_.Open(path.c_str())) {}

FileSource::FileSource(FileSource&& other) noexcept : file_(std::move(other.file_)), openError_(other.openError_) {
  other.openError_ = platform::kClosed;
}

FileSource& FileSource::operator=(FileSource&& other) noexcept {
  if (this != &other) {
    file_ = std::move(other.file_);
    openError_ = other.openError_;
    other.openError_ = platform::kClosed;
  }
  return *this;
}

void FileSource::Close() { file_.Close(); }

IoResult FileSource::Size() {
  std::int64_t size = 0;
  const int error = file_.Size(size);
  return {size, error};
}

IoResult FileSource::ReadAt(std::int64_t offset, std::span<std::uint8_t> dst) {
  std::size_t done = 0;
  const int error = file_.ReadAt(offset, dst, done);
  return {static_cast<std::int64_t>(done), error};
}

}  // namespace pallimor
