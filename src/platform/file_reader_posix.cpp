#include "platform/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <string_view>

#include "platform/system_error.h"

namespace pallimor::platform {

FileReader::FileReader(FileReader&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  // Without this test, moving an object onto itself would close its own file.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileReader::~FileReader() { Close(); }

namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// A path of PATH_MAX bytes or more, which open() refuses, taken a part at a
// time: the longest leading folders the system takes, then the same again
// relative to the folder opened, until the rest fits (links followed, as
// open() follows them). A folder search reaches such paths, each of its
// folders opened below the one before. -1 with errno set on failure.
int OpenPastPathMax(const char* path) {
  std::string_view rest(path);
  int folder = AT_FDCWD;
  const auto done = [&](int fd) {
    const int error = errno;
    if (folder != AT_FDCWD) ::close(folder);
    errno = error;
    return fd;
  };
  while (rest.size() >= PATH_MAX) {
    const std::size_t slash = rest.rfind('/', PATH_MAX - 1);
    if (slash == std::string_view::npos) {
      errno = ENAMETOOLONG;  // a single name longer than any file system takes
      return done(-1);
    }
    const std::string part(rest.substr(0, slash == 0 ? 1 : slash));  // "/" for the root itself
    const int next = ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) return done(-1);
    if (folder != AT_FDCWD) ::close(folder);
    folder = next;
    rest.remove_prefix(slash + 1);
  }
  return done(::openat(folder, std::string(rest).c_str(), kReadFlags));
}

}  // namespace

int FileReader::Open(const char* path) {
  Close();
  int fd = ::open(path, kReadFlags);
  if (fd < 0 && errno == ENAMETOOLONG) fd = OpenPastPathMax(path);
  if (fd < 0) return errno;
  // Only regular files are archives: a folder or a device would fail or
  // block in the reads that follow.
  struct stat info {};
  const bool examined = ::fstat(fd, &info) == 0;
  if (!examined || !S_ISREG(info.st_mode)) {
    const int error = !examined ? errno : S_ISDIR(info.st_mode) ? kIsFolder : kNotRegularFile;
    ::close(fd);
    return error;
  }
  fd_ = fd;
  return 0;
}

bool FileReader::IsOpen() const { return fd_ >= 0; }

void FileReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int FileReader::Size(std::int64_t& size) const {
  size = 0;
  if (fd_ < 0) return kClosed;
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return errno;
  size = static_cast<std::int64_t>(info.st_size);
  return 0;
}

int FileReader::ReadAt(std::int64_t offset, std::span<std::uint8_t> dst, std::size_t& done) const {
  done = 0;
  if (fd_ < 0) return kClosed;
  if (offset < 0) return kInvalidArgument;
  while (done < dst.size()) {
    // pread may return less than asked, so each round continues after the bytes already read: with
    // 300 wanted at offset 100 and 120 received, the next asks for 180 at 220.
    const ssize_t got = ::pread(fd_, dst.data() + done, dst.size() - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) break;  // end of file
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

}  // namespace pallimor::platform
