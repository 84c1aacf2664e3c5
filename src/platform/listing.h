#pragma once
// Listing a folder's names for the archive search and for grpconv pack.
// A folder is held open while it is listed and while its sub-folders are
// searched, and a sub-folder is opened below the open folder without ever
// passing through a link: whatever replaces a folder while the search runs,
// the search never leaves the tree.
//
// POSIX: an open descriptor; sub-folders are opened with openat(O_NOFOLLOW |
// O_DIRECTORY) and entries examined with fstatat(AT_SYMLINK_NOFOLLOW).
// Windows: a handle opened without FILE_SHARE_DELETE, which keeps the folder
// (and the path to it) from being renamed or removed while it is held; a
// reparse point (a junction, a symbolic link) is never opened as a folder,
// and the names come from FindFirstFileExW as UTF-8.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace pallimor::platform {

enum class EntryKind {
  kNone,          // could not be examined (gone, no permission)
  kFile,          // a regular file
  kFolder,        // a folder, never a link
  kLinkToFolder,  // a symbolic link, junction or other reparse point that leads to a folder
  kLink,          // a link to anything else, or to nothing
  kOther,         // a device, a pipe, a socket
};

// A folder held open for its listing and for opening its sub-folders.
class OpenFolder {
 public:
  OpenFolder() = default;
  ~OpenFolder();
  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  // The folder at `path`, which may itself be reached through a link.
  static OpenFolder Open(const std::string& path);
  // The sub-folder `path.substr(nameAt)` of this folder, whose path is
  // `path`, only if it is a folder itself: error() is kLinkInTheWay for a
  // link (or any reparse point) and kNotFolder for anything else but a
  // folder; never follows a link.
  OpenFolder OpenBelow(const std::string& path, std::size_t nameAt) const;

  bool is_open() const;
  int error() const { return error_; }  // the system's error when not open

 private:
  friend class FolderListing;
#if defined(_WIN32)
  void* handle_ = nullptr;  // a HANDLE; null when not open
#else
  int fd_ = -1;
#endif
  int error_ = 0;
};

// The entries of an open folder, "." and ".." included, in the system's
// order. Reads the folder once, from start to end.
class FolderListing {
 public:
  // `path` is the folder's path (Windows lists through it; the open folder
  // keeps it from changing).
  FolderListing(const OpenFolder& folder, const std::string& path);
  ~FolderListing();
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  // False when the folder could not be listed at all (error() says why).
  bool is_open() const;
  // Steps to the next entry; false at the end, or when the listing could
  // not go on (error() then says why; the entries before it stay valid).
  bool Next();
  // The entry's name (UTF-8 on Windows), valid until the next Next().
  std::string_view name() const { return name_; }
  // The entry's kind as it is now, examined from the open folder, not
  // through a path a link could redirect (POSIX examines it on this call).
  EntryKind kind() const;
  int error() const { return error_; }  // 0 unless the listing failed or broke off

 private:
#if defined(_WIN32)
  bool open_ = false;
  bool Take(const void* findData);  // the entry FindFirstFileExW or FindNextFileW gave
  void* find_ = nullptr;            // the find HANDLE; null when done
  bool firstWaiting_ = false;       // the entry found with the handle is still to be stepped to
  unsigned long attributes_ = 0;
  // A name of up to 260 UTF-16 units (MAX_PATH), at most 3 bytes each.
  std::array<char, 3 * 260> utf8_{};
#else
  int fd_ = -1;              // the folder's own descriptor, for kind()
  void* listing_ = nullptr;  // the DIR of a duplicate descriptor
#endif
  std::string_view name_;
  int error_ = 0;
};

}  // namespace pallimor::platform
