#include "output/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "output/folder_handle.h"

namespace pallimor {

namespace {

// Large files go out in pieces so that a stop is seen between them.
constexpr std::size_t kPieceSize = std::size_t{1} << 20;
// Random names practically never meet; the attempts are for files a cleaner
// is removing at the very moment.
constexpr int kCreateAttempts = 16;

constexpr std::string_view kTempPrefix = ".pallimor-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kRandomCharacters = 12;
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz234567";  // 5 bits each
static_assert(kTempPrefix.size() + kRandomCharacters + kTempSuffix.size() == kTempNameBytes);

// Every FileReplacer of the process, for RemoveTemporariesBeforeExit().
std::mutex& ReplacersMutex() {
  static std::mutex mutex;
  return mutex;
}
FileReplacer* replacers = nullptr;

// The folders whose stale temporaries this process has removed, by device
// and inode (one folder may be named in many ways). Each is kept open while
// it is remembered: a removed folder's inode number could otherwise go to a
// new folder, whose stale temporaries would then never be removed. A small
// ring: a folder that falls out of it is only searched once more.
class CleanedFolders {
 public:
  static CleanedFolders& Instance() {
    static CleanedFolders folders;
    return folders;
  }
  // Removes the stale temporaries of the folder open as `folder` unless done
  // before. The lock is held meanwhile, so two jobs never search the same
  // folder at once.
  void CleanOnce(int folder) {
    struct stat info {};
    if (::fstat(folder, &info) != 0) return;
    const std::scoped_lock lock(mutex_);
    for (const Folder& seen : seen_) {
      if (seen.fd >= 0 && seen.device == info.st_dev && seen.inode == info.st_ino) return;
    }
    // Without a descriptor to keep (none left) the folder is not
    // remembered, and searched again next time.
    const int kept = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (kept >= 0) {
      Folder& slot = seen_[next_];
      if (slot.fd >= 0) ::close(slot.fd);
      slot = {kept, info.st_dev, info.st_ino};
      next_ = (next_ + 1) % seen_.size();
    }
    RemoveStaleTemporaries(folder);
  }

 private:
  struct Folder {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::mutex mutex_;
  std::array<Folder, 16> seen_{};
  std::size_t next_ = 0;
};

std::uint64_t RandomBits() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
  // No entropy to be had (very early at boot): the clock, the process and a
  // counter, mixed, still differ from run to run.
  static std::uint64_t counter = 0;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  bits = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
         (static_cast<std::uint64_t>(::getpid()) << 48) ^ (++counter * 0x9E3779B97F4A7C15u);
  bits ^= bits >> 31;
  bits *= 0xBF58476D1CE4E5B9u;
  return bits ^ (bits >> 29);
}

// Writes a new temporary's name at `at`, NUL ended.
void WriteTemporaryName(char* at) {
  at = std::copy(kTempPrefix.begin(), kTempPrefix.end(), at);
  std::uint64_t bits = RandomBits();
  for (std::size_t i = 0; i < kRandomCharacters; ++i, bits >>= 5) *at++ = kAlphabet[bits & 31];
  at = std::copy(kTempSuffix.begin(), kTempSuffix.end(), at);
  *at = '\0';
}

// 0 when every byte was written (or a stop came first), else the errno.
int WriteAll(int fd, std::span<const std::uint8_t> bytes, const std::stop_token& stop) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (stop.stop_requested()) return 0;
    const std::size_t piece = std::min(kPieceSize, bytes.size() - done);
    const ssize_t wrote = ::write(fd, bytes.data() + done, piece);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (wrote == 0) return ENOSPC;  // nothing taken and no reason given: the device is full
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

// The replaced file's owner, group and permission bits pass to the new one.
// Setting the owner may be refused (only root may give a file away); the
// group alone may still be allowed. The owner comes first: a change of
// owner clears bits that the mode then sets again.
void KeepOwnerAndMode(int folder, const char* name, int fd) {
  struct stat old {};
  struct stat mine {};
  if (::fstatat(folder, name, &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode) || ::fstat(fd, &mine) != 0) return;
  if (old.st_uid != mine.st_uid || old.st_gid != mine.st_gid) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && old.st_gid != mine.st_gid) {
      [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
  }
  ::fchmod(fd, old.st_mode & 0777);
}

}  // namespace

bool IsTemporaryName(std::string_view name) {
  if (name.size() != kTempNameBytes || !name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return false;
  const std::string_view random = name.substr(kTempPrefix.size(), kRandomCharacters);
  return std::all_of(random.begin(), random.end(), [](char c) { return kAlphabet.find(c) != std::string_view::npos; });
}

std::size_t RemoveStaleTemporaries(int folder) {
  // The listing reads through a descriptor of its own, so that the caller's
  // stays as it was (fdopendir takes the one it is given).
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return 0;
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    ::close(listed);
    return 0;
  }
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (!IsTemporaryName(entry->d_name)) continue;
    const int fd = ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {};
    struct stat named {};
    // With the lock taken, no writer holds this file, and none can rename or
    // remove it: the name still means this very file when it is removed.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino && ::unlinkat(folder, entry->d_name, 0) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  ::closedir(listing);
  return removed;
}

FileReplacer::FileReplacer() {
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

// The temporary lies in the target's folder, so that the rename never
// crosses file systems.
int FileReplacer::CreateLockedTemporary(int folder) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    int fd = -1;
    {
      const std::scoped_lock lock(mutex_);
      WriteTemporaryName(temporaryName_.data());
      fd = ::openat(folder, temporaryName_.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                    0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return -1;
      }
      temporaryExists_ = true;
      temporaryFolder_ = folder;
    }
    // Between its making and its lock a cleaner may have taken the file for
    // stale. Holding it or having removed it, the cleaner wins: try another
    // name. A file system without locks lets no cleaner lock it either.
    struct stat info {};
    const bool heldByOther = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!heldByOther && ::fstat(fd, &info) == 0 && info.st_nlink > 0) return fd;
    ::close(fd);
    const std::scoped_lock lock(mutex_);
    temporaryExists_ = false;  // the cleaner removes it
  }
  errno = EEXIST;
  return -1;
}

// A name not taken yet gets the temporary as it is (its mode from the
// umask); a file already there first gives it its owner, group and mode.
// Trying the rename that replaces nothing first spares the look-up of an old
// file where there is none: in a folder that many jobs write at once, that
// look-up waits behind their creates and renames (it made a run of 12 jobs
// into a fresh folder two and a half times as long). File systems without
// that rename take the plain one.
int FileReplacer::RenameOver(int folder, const char* name, int modeFd) {
  if (::renameat2(folder, temporaryName_.data(), folder, name, RENAME_NOREPLACE) == 0) return 0;
  if (modeFd >= 0) KeepOwnerAndMode(folder, name, modeFd);
  return ::renameat(folder, temporaryName_.data(), folder, name) == 0 ? 0 : errno;
}

void FileReplacer::DropTemporary() {
  if (temporaryExists_) ::unlinkat(temporaryFolder_, temporaryName_.data(), 0);
  temporaryExists_ = false;
}

ReplaceResult FileReplacer::ReplaceAt(int folder, const char* name, std::span<const std::uint8_t> bytes,
                                      std::stop_token stop) {
  // A name with a '/' would be looked up through the folders on its way,
  // links and all.
  if (name[0] == '\0' || std::strchr(name, '/') != nullptr) return {ReplaceOutcome::kFailed, EINVAL};
  CleanedFolders::Instance().CleanOnce(folder);
  const int fd = CreateLockedTemporary(folder);
  if (fd < 0) return {ReplaceOutcome::kFailed, errno};

  int error = WriteAll(fd, bytes, stop);
  // close() can report a late write error (a full disk on some file
  // systems); a second descriptor keeps the lock until the rename, and lets
  // the old file's owner and mode be given to the temporary then.
  const int lockHolder = ::dup(fd);
  if (error == 0 && lockHolder < 0) KeepOwnerAndMode(folder, name, fd);
  if (::close(fd) != 0 && error == 0) error = errno;
  ReplaceResult result{ReplaceOutcome::kFailed, 0};
  {
    const std::scoped_lock lock(mutex_);
    if (error == 0 && !stop.stop_requested()) {
      error = RenameOver(folder, name, lockHolder);
      if (error == 0) {
        temporaryExists_ = false;
        result.outcome = ReplaceOutcome::kReplaced;
      }
    }
    if (result.outcome != ReplaceOutcome::kReplaced) {
      DropTemporary();
      if (stop.stop_requested()) {
        result.outcome = ReplaceOutcome::kStopped;
      } else {
        result.error = error;
      }
    }
  }
  if (lockHolder >= 0) ::close(lockHolder);
  return result;
}

ReplaceResult FileReplacer::Replace(const char* target, std::span<const std::uint8_t> bytes, std::stop_token stop) {
  const char* slash = std::strrchr(target, '/');
  const std::size_t folderLength = slash == nullptr ? 0 : static_cast<std::size_t>(slash - target + 1);
  std::array<char, kOutputNameBufferSize> folderPath{};
  if (folderLength >= folderPath.size()) return {ReplaceOutcome::kFailed, ENAMETOOLONG};
  std::memcpy(folderPath.data(), target, folderLength);
  const FolderHandle folder = FolderHandle::Open(folderPath.data());
  if (folder.fd() < 0) return {ReplaceOutcome::kFailed, folder.error()};
  return ReplaceAt(folder.fd(), target + folderLength, bytes, stop);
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
