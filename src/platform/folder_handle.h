#pragma once
// A folder held open, and the folders below it reached a name at a time,
// each from the one above and never through a link. Files are made, renamed
// and removed in such a folder (see FileReplacer), so a folder swapped for a
// link after it was opened leads no file anywhere else.
//
// POSIX: a descriptor; each name below is opened relative to the folder
// above it (openat with O_NOFOLLOW), and the descriptor still means the
// folder that was checked. Windows: a handle and the folder's wide path; the
// handle shares reading and writing but not deletion, so while it is held
// the folder cannot be renamed or removed and its path keeps meaning it;
// each name below is opened without following a reparse point (a junction
// or a symbolic link).

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/system_error.h"

namespace pallimor::platform {

enum class MissingFolders : std::uint8_t { kRefuse, kMake };

class FolderHandle {
 public:
  // The folder `path` names (NUL ended, UTF-8; empty: the current folder).
  // Links in it are followed: it is a path a person gave. Then `relative`
  // below it, as Below() opens it.
  static FolderHandle Open(const char* path, std::string_view relative = {},
                           MissingFolders missing = MissingFolders::kRefuse);

  FolderHandle() = default;
  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;

  // The folder `relative` ("a/b/", on Windows "a\\b\\" too; empty: this one again) below this one,
  // each name opened from the folder above it without following a link, and
  // first made there with kMake when missing. The error is kLinkInTheWay
  // when a link (or a junction) stands where a folder belongs, kNotFolder
  // for another kind of file, kInvalidName for a name "." or ".." (no name
  // climbs out) or one that IsFileName refuses, kNameTooLong past the path
  // limit, else the system's.
  FolderHandle Below(std::string_view relative, MissingFolders missing = MissingFolders::kRefuse) const;

  bool IsOpen() const { return error_ == 0; }
  int error() const { return error_; }  // 0 when open, else the system error of the call that failed

#if defined(_WIN32)
  void* handle() const { return handle_; }
  // The folder's wide path as it was opened; its data() is NUL ended.
  std::wstring_view path() const { return {path_.get(), pathSize_}; }
#else
  int fd() const { return fd_; }  // -1 unless open
#endif

 private:
#if defined(_WIN32)
  FolderHandle(void* handle, std::unique_ptr<wchar_t[]> path, std::size_t pathSize)
      : handle_(handle), path_(std::move(path)), pathSize_(pathSize), error_(0) {}
  explicit FolderHandle(int error) : error_(error) {}
  static FolderHandle Walk(FolderHandle from, std::string_view relative, MissingFolders missing);
  void Close();

  void* handle_ = nullptr;
  std::unique_ptr<wchar_t[]> path_;
  std::size_t pathSize_ = 0;
#else
  FolderHandle(int fd, int error) : fd_(fd), error_(error) {}
  static FolderHandle Walk(int from, bool ownsFrom, std::string_view relative, MissingFolders missing);

  int fd_ = -1;
#endif
  int error_ = kClosed;  // a handle made empty reads as a closed one
};

// Whether a file or folder of the one name `name` can be made in a folder
// just as named: not empty, no '/'; on Windows also no '\' or ':' (which
// would name a stream), no device name (IsDeviceName: the system would
// open the device) and no closing '.' or ' ' (which the system drops).
bool IsFileName(std::string_view name);

// The length of the folder part of `path`, up to and with its last
// separator: '/'; on Windows also '\' and the ':' of a drive ("C:x.grp").
std::size_t FolderPartLength(std::string_view path);

}  // namespace pallimor::platform
