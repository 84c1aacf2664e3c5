#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/listing.h"

namespace pallimor::platform {

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) close(fd_);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::exchange(other.error_, 0)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    error_ = std::exchange(other.error_, 0);
  }
  return *this;
}

OpenFolder OpenFolder::Open(const std::string& path) {
  OpenFolder folder;
  folder.fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder.fd_ < 0) folder.error_ = errno;
  return folder;
}

OpenFolder OpenFolder::OpenBelow(const std::string& path, std::size_t nameAt) const {
  OpenFolder folder;
  // O_NOFOLLOW makes a link ELOOP and O_DIRECTORY anything else but a
  // folder ENOTDIR: the kLinkInTheWay and kNotFolder of this system.
  folder.fd_ = openat(fd_, path.c_str() + nameAt, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder.fd_ < 0) folder.error_ = errno;
  return folder;
}

bool OpenFolder::is_open() const { return fd_ >= 0; }

FolderListing::FolderListing(const OpenFolder& folder, const std::string&) : fd_(folder.fd_) {
  // The listing takes its own descriptor: the folder's stays open for the
  // sub-folders, without the listing's buffer.
  const int listFd = dup(folder.fd_);
  DIR* listing = listFd < 0 ? nullptr : fdopendir(listFd);
  if (listing == nullptr) {
    error_ = errno;
    if (listFd >= 0) close(listFd);
    return;
  }
  listing_ = listing;
}

FolderListing::~FolderListing() {
  if (listing_ != nullptr) closedir(static_cast<DIR*>(listing_));
}

bool FolderListing::is_open() const { return listing_ != nullptr; }

bool FolderListing::Next() {
  if (listing_ == nullptr) return false;
  errno = 0;  // readdir tells an error from the end only through errno
  const dirent* entry = readdir(static_cast<DIR*>(listing_));
  if (entry == nullptr) {
    error_ = errno;
    name_ = {};
    return false;
  }
  name_ = entry->d_name;
  return true;
}

EntryKind FolderListing::kind() const {
  // From the folder's own descriptor, never from the listing's hint nor
  // through a path that a link could redirect. name_ ends in the entry's NUL.
  struct stat info {};
  if (fstatat(fd_, name_.data(), &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kNone;
  if (S_ISDIR(info.st_mode)) return EntryKind::kFolder;
  if (!S_ISLNK(info.st_mode)) return S_ISREG(info.st_mode) ? EntryKind::kFile : EntryKind::kOther;
  if (fstatat(fd_, name_.data(), &info, 0) == 0 && S_ISDIR(info.st_mode)) return EntryKind::kLinkToFolder;
  return EntryKind::kLink;
}

}  // namespace pallimor::platform
