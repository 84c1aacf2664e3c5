#pragma once
// A folder held open as a descriptor, and the folders below it reached a
// name at a time, each relative to the one above and never through a
// symbolic link. Files are made, renamed and removed relative to such a
// descriptor (see FileReplacer), so a folder swapped for a link after it was
// opened leads no file anywhere else: the descriptor still means the folder
// that was checked.

#include <cerrno>
#include <cstdint>
#include <string_view>

namespace pallimor {

enum class MissingFolders : std::uint8_t { kRefuse, kMake };

class FolderHandle {
 public:
  // The folder `path` names (NUL ended; empty: the current folder). Links in
  // it are followed: it is a path a person gave. Then `relative` below it,
  // as Below() opens it.
  static FolderHandle Open(const char* path, std::string_view relative = {},
                           MissingFolders missing = MissingFolders::kRefuse);

  FolderHandle() = default;
  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;

  // The folder `relative` ("a/b/"; empty: this one again) below this one,
  // each name opened with O_DIRECTORY | O_NOFOLLOW relative to the folder
  // above it, and first made there with kMake when missing. The error is
  // ELOOP when a symbolic link stands where a folder belongs, ENOTDIR for
  // another kind of file, EINVAL for a name "." or ".." (no name climbs out),
  // ENAMETOOLONG past the path limit, else the system's.
  FolderHandle Below(std::string_view relative, MissingFolders missing = MissingFolders::kRefuse) const;

  int fd() const { return fd_; }        // -1 unless open
  int error() const { return error_; }  // 0 when open, else the errno of the call that failed

 private:
  FolderHandle(int fd, int error) : fd_(fd), error_(error) {}
  static FolderHandle Walk(int from, bool ownsFrom, std::string_view relative, MissingFolders missing);

  int fd_ = -1;
  int error_ = EBADF;
};

}  // namespace pallimor
