#include "archive/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pallimor {

IoResult MemorySource::ReadAt(std::int64_t offset, std::span<std::uint8_t> dst) {
  const auto size = static_cast<std::int64_t>(bytes_.size());
  if (offset < 0) return {0, EINVAL};
  if (offset >= size) return {0};
  const auto count = static_cast<std::size_t>(std::min<std::int64_t>(size - offset, static_cast<std::int64_t>(dst.size())));
  std::memcpy(dst.data(), bytes_.data() + offset, count);
  return {static_cast<std::int64_t>(count)};
}

FileSource::FileSource(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    openError_ = errno;
    return;
  }
  // Only regular files are archives: a folder or a device would fail or
  // block in the reads that follow.
  struct stat info {};
  const bool examined = ::fstat(fd, &info) == 0;
  if (!examined || !S_ISREG(info.st_mode)) {
    openError_ = !examined ? errno : S_ISDIR(info.st_mode) ? EISDIR : ENOTSUP;
    ::close(fd);
    return;
  }
  fd_ = fd;
  openError_ = 0;
}

FileSource::FileSource(FileSource&& other) noexcept : fd_(other.fd_), openError_(other.openError_) {
  other.fd_ = -1;
  other.openError_ = EBADF;
}

FileSource& FileSource::operator=(FileSource&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    openError_ = other.openError_;
    other.fd_ = -1;
    other.openError_ = EBADF;
  }
  return *this;
}

FileSource::~FileSource() { Close(); }

void FileSource::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

IoResult FileSource::Size() {
  if (fd_ < 0) return {0, EBADF};
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return {0, errno};
  return {static_cast<std::int64_t>(info.st_size)};
}

IoResult FileSource::ReadAt(std::int64_t offset, std::span<std::uint8_t> dst) {
  if (fd_ < 0) return {0, EBADF};
  if (offset < 0) return {0, EINVAL};
  std::size_t done = 0;
  while (done < dst.size()) {
    const ssize_t got = ::pread(fd_, dst.data() + done, dst.size() - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return {static_cast<std::int64_t>(done), errno};
    }
    if (got == 0) break;  // end of file
    done += static_cast<std::size_t>(got);
  }
  return {static_cast<std::int64_t>(done)};
}

}  // namespace pallimor
