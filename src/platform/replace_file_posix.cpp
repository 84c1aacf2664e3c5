#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>

#include "platform/replace_file.h"
#include "platform/system_error.h"

namespace pallimor::platform {

namespace {

// Large files go out in pieces so that a stop is seen between them.
constexpr std::size_t kPieceSize = std::size_t{1} << 20;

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
  void CleanOnce(const FolderHandle& handle) {
    const int folder = handle.fd();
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
    RemoveStaleTemporaries(handle);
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

std::size_t RemoveStaleTemporaries(const FolderHandle& handle) {
  const int folder = handle.fd();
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

void RemoveStaleTemporariesOnce(const FolderHandle& folder) { CleanedFolders::Instance().CleanOnce(folder); }

// The temporary lies in the target's folder, so that the rename never
// crosses file systems.
int TemporaryFile::Create(const FolderHandle& handle, const char* name) {
  const int folder = handle.fd();
  const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? kAlreadyExists : errno;
  CallTemporaryMadeHook(handle, name);
  // Between its making and its lock a cleaner may have taken the file for
  // stale. Holding it or having removed it, the cleaner wins: try another
  // name. A file system without locks lets no cleaner lock it either.
  struct stat info {};
  const bool heldByOther = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (!heldByOther && ::fstat(fd, &info) == 0 && info.st_nlink > 0) {
    fd_ = fd;
    return 0;
  }
  ::close(fd);
  return kAlreadyExists;  // the cleaner removes it
}

int TemporaryFile::WriteAll(std::span<const std::uint8_t> bytes, const std::stop_token& stop) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (stop.stop_requested()) return 0;
    const std::size_t piece = std::min(kPieceSize, bytes.size() - done);
    const ssize_t wrote = ::write(fd_, bytes.data() + done, piece);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (wrote == 0) return ENOSPC;  // nothing taken and no reason given: the device is full
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

// close() can report a late write error (a full disk on some file systems);
// a second descriptor keeps the lock until the rename, and lets the old
// file's owner and mode be given to the temporary then.
int TemporaryFile::EndWriting(const FolderHandle& folder, const char* target, bool keepOld) {
  lockHolder_ = ::dup(fd_);
  if (keepOld && lockHolder_ < 0) KeepOwnerAndMode(folder.fd(), target, fd_);
  const int error = ::close(fd_) != 0 ? errno : 0;
  fd_ = -1;
  return error;
}

// A name not taken yet gets the temporary as it is (its mode from the
// umask); a file already there first gives it its owner, group and mode.
// Trying the rename that replaces nothing first spares the look-up of an old
// file where there is none: in a folder that many jobs write at once, that
// look-up waits behind their creates and renames (it made a run of 12 jobs
// into a fresh folder two and a half times as long). File systems without
// that rename take the plain one.
int TemporaryFile::RenameOver(const FolderHandle& handle, const char* name, const char* target) {
  const int folder = handle.fd();
  if (::renameat2(folder, name, folder, target, RENAME_NOREPLACE) == 0) return 0;
  if (lockHolder_ >= 0) KeepOwnerAndMode(folder, target, lockHolder_);
  return ::renameat(folder, name, folder, target) == 0 ? 0 : errno;
}

void TemporaryFile::Remove(const FolderHandle& folder, const char* name) { ::unlinkat(folder.fd(), name, 0); }

void TemporaryFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  if (lockHolder_ >= 0) ::close(lockHolder_);
  fd_ = -1;
  lockHolder_ = -1;
}

}  // namespace pallimor::platform
