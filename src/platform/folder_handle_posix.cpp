/*
 * Holds folders as descriptors and walks down a relative path with one openat for each name. Open
 * gives Walk a new descriptor to own, while Below only lends its own, which Walk must leave open.
 * Either way a successful result has a separate descriptor, passed on by moves and closed by the
 * destructor. A failed one has fd_ -1 and the error.
 */
#include "platform/folder_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/path_limits.h"
#include "platform/system_error.h"

namespace pallimor::platform {

namespace {
// O_NOFOLLOW guards only the last name of a path, which suffices because Walk passes a single name
// at a time.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
}  // namespace

FolderHandle FolderHandle::Open(const char* path, std::string_view relative, MissingFolders missing) {
  const int fd = ::open(path[0] == '\0' ? "." : path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {-1, errno};
  return Walk(fd, true, relative, missing);
}

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) ::close(fd_);
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept : fd_(other.fd_), error_(other.error_) {
  other.fd_ = -1;
  other.error_ = kClosed;
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    error_ = other.error_;
    other.fd_ = -1;
    other.error_ = kClosed;
  }
  return *this;
}

FolderHandle FolderHandle::Below(std::string_view relative, MissingFolders missing) const {
  // Hands on why this handle is not open: the error of a failed Open, or kClosed for an empty or
  // moved-from one.
  if (fd_ < 0) return {-1, error_};
  return Walk(fd_, false, relative, missing);
}

FolderHandle FolderHandle::Walk(int from, bool ownsFrom, std::string_view relative, MissingFolders missing) {
  int folder = from;
  bool owned = ownsFrom;
  // The error arrives by value, so the close cannot change an errno passed in.
  const auto fail = [&](int error) {
    if (owned) ::close(folder);
    return FolderHandle(-1, error);
  };
  // No part is longer than the whole, so each name and its NUL fit the buffer below.
  if (relative.size() >= kPathBufferSize) return fail(ENAMETOOLONG);
  std::array<char, kPathBufferSize> name{};
  while (!relative.empty()) {
    const std::size_t slash = std::min(relative.find('/'), relative.size());
    const std::string_view part = relative.substr(0, slash);
    // The last part may have no slash after it: for "b", slash + 1 is 2 but only 1 character is
    // left to remove.
    relative.remove_prefix(std::min(slash + 1, relative.size()));
    // Doubled or leading slashes give empty parts, so "/a" still means "a" below this folder, not
    // below the root.
    if (part.empty()) continue;
    // The folder search never yields these; refused all the same, so that no
    // name can climb out of the folder it starts from.
    if (part == "." || part == "..") return fail(EINVAL);
    *std::copy(part.begin(), part.end(), name.data()) = '\0';
    // EEXIST is no failure yet; the openat below decides whether what stands there is a folder.
    if (missing == MissingFolders::kMake && ::mkdirat(folder, name.data(), 0777) != 0 && errno != EEXIST) {
      return fail(errno);
    }
    const int next = ::openat(folder, name.data(), kFolderFlags);
    if (next < 0) {
      int error = errno;
      struct stat info {};
      // O_NOFOLLOW says ELOOP for a link; name it so also where another
      // errno came first.
      if (::fstatat(folder, name.data(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) error = ELOOP;
      return fail(error);
    }
    // The upper folder is let go only now, as openat and fstatat above still needed it.
    if (owned) ::close(folder);
    folder = next;
    owned = true;
  }
  if (!owned) {
    // Nothing below: a descriptor of its own for the same folder.
    folder = ::fcntl(from, F_DUPFD_CLOEXEC, 0);
    if (folder < 0) return {-1, errno};
  }
  return {folder, 0};
}

bool IsFileName(std::string_view name) { return !name.empty() && name.find('/') == std::string_view::npos; }

std::size_t FolderPartLength(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // "a/b.grp" gives 2, "b.grp" gives 0.
  return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace pallimor::platform
