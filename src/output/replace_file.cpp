#include "output/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pallimor {

namespace {

// Large files go out in pieces so that a stop is seen between them.
constexpr std::size_t kPieceSize = std::size_t{1} << 20;
constexpr int kCreateAttempts = 64;

// Every FileReplacer of the process, for RemoveTemporariesBeforeExit().
std::mutex& ReplacersMutex() {
  static std::mutex mutex;
  return mutex;
}
FileReplacer* replacers = nullptr;

bool WriteAll(int fd, std::span<const std::uint8_t> bytes, const std::stop_token& stop) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (stop.stop_requested()) return false;
    const std::size_t piece = std::min(kPieceSize, bytes.size() - done);
    const ssize_t wrote = ::write(fd, bytes.data() + done, piece);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (wrote == 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

// Different processes writing into one folder start from different serials;
// a name that exists all the same is skipped by O_EXCL.
FileReplacer::FileReplacer() : serial_(static_cast<std::uint32_t>(::getpid()) << 8) {
  const std::scoped_lock lock(ReplacersMutex());
  next_ = replacers;
  if (next_ != nullptr) next_->previous_ = this;
  replacers = this;
}

FileReplacer::~FileReplacer() {
  const std::scoped_lock lock(ReplacersMutex());
  if (previous_ != nullptr) previous_->next_ = next_;
  if (next_ != nullptr) next_->previous_ = previous_;
  if (replacers == this) replacers = next_;
}

// The temporary is "<folder>/.<name>.<serial>.tmp": hidden, and in the same
// folder as the target, so the rename never crosses file systems.
int FileReplacer::CreateTemporary(const char* target) {
  const char* slash = std::strrchr(target, '/');
  const int folderLength = slash == nullptr ? 0 : static_cast<int>(slash - target + 1);
  const char* name = target + folderLength;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const int length = std::snprintf(tempName_.data(), tempName_.size(), "%.*s.%s.%08x.tmp", folderLength, target,
                                     name, static_cast<unsigned>(serial_++));
    if (length < 0 || static_cast<std::size_t>(length) >= tempName_.size()) return -1;
    const int fd = ::open(tempName_.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) temporaryExists_ = true;
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void FileReplacer::DropTemporary() {
  if (temporaryExists_) ::unlink(tempName_.data());
  temporaryExists_ = false;
}

ReplaceOutcome FileReplacer::Replace(const char* target, std::span<const std::uint8_t> bytes, std::stop_token stop) {
  int fd = -1;
  {
    const std::scoped_lock lock(mutex_);
    fd = CreateTemporary(target);
  }
  if (fd < 0) return ReplaceOutcome::kFailed;
  const bool written = WriteAll(fd, bytes, stop);
  // close() can report a late write error (a full disk on some file systems).
  const bool closed = ::close(fd) == 0;
  const std::scoped_lock lock(mutex_);
  if (written && closed && !stop.stop_requested() && ::rename(tempName_.data(), target) == 0) {
    temporaryExists_ = false;
    return ReplaceOutcome::kReplaced;
  }
  DropTemporary();
  return stop.stop_requested() ? ReplaceOutcome::kStopped : ReplaceOutcome::kFailed;
}

void RemoveTemporariesBeforeExit() {
  // Both locks stay taken: no replacer makes, renames or forgets a temporary
  // after this, and the process ends before anyone would wait for them.
  ReplacersMutex().lock();
  for (FileReplacer* replacer = replacers; replacer != nullptr; replacer = replacer->next_) {
    replacer->mutex_.lock();
    replacer->DropTemporary();
  }
}

}  // namespace pallimor
