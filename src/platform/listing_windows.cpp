#include <windows.h>

#include <string>
#include <utility>

#include "platform/file_system.h"
#include "platform/listing.h"
#include "platform/system_error.h"
#include "platform/windows_path.h"

namespace pallimor::platform {

namespace {

// Listing rights, which count for the sharing rules: a folder held without
// FILE_SHARE_DELETE can be neither renamed nor removed, and neither can a
// folder above it, so the path the listing goes through stays the one opened.
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kPinningShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kFullShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

EntryKind KindOf(DWORD attributes) {
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return folder ? EntryKind::kLinkToFolder : EntryKind::kLink;
  if (folder) return EntryKind::kFolder;
  return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? EntryKind::kOther : EntryKind::kFile;
}

// A folder handle for `path`; `flags` add FILE_FLAG_OPEN_REPARSE_POINT to
// open a link itself. A folder another program holds without sharing its
// deletion is still opened, only not pinned.
HANDLE OpenFolderHandle(const std::string& path, DWORD flags, int& error) {
  const WidePath wide(path);
  if (wide.error() != 0) {
    error = wide.error();
    return INVALID_HANDLE_VALUE;
  }
  flags |= FILE_FLAG_BACKUP_SEMANTICS;  // the flag that lets CreateFileW open a folder
  HANDLE handle = ::CreateFileW(wide.c_str(), kFolderAccess, kPinningShare, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION) {
    handle = ::CreateFileW(wide.c_str(), kFolderAccess, kFullShare, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) error = LastError();
  return handle;
}

// 0 when `handle` is a folder that is no reparse point; otherwise the error
// that says what it is.
int FolderCheck(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(handle, &info) == 0) return LastError();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return kLinkInTheWay;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return kNotFolder;
  return 0;
}

}  // namespace

OpenFolder::~OpenFolder() {
  if (handle_ != nullptr) ::CloseHandle(handle_);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::exchange(other.error_, 0)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = std::exchange(other.error_, 0);
  }
  return *this;
}

OpenFolder OpenFolder::Open(const std::string& path) {
  OpenFolder folder;
  HANDLE handle = OpenFolderHandle(path, 0, folder.error_);
  if (handle == INVALID_HANDLE_VALUE) return folder;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(handle, &info) == 0) {
    folder.error_ = LastError();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    folder.error_ = kNotFolder;
  }
  if (folder.error_ != 0) {
    ::CloseHandle(handle);
    return folder;
  }
  folder.handle_ = handle;
  return folder;
}

OpenFolder OpenFolder::OpenBelow(const std::string& path, std::size_t) const {
  OpenFolder folder;
  // The entry itself, a link or junction included, is opened and judged by
  // its own attributes: what the handle holds cannot be swapped.
  HANDLE handle = OpenFolderHandle(path, FILE_FLAG_OPEN_REPARSE_POINT, folder.error_);
  if (handle == INVALID_HANDLE_VALUE) return folder;
  folder.error_ = FolderCheck(handle);
  if (folder.error_ != 0) {
    ::CloseHandle(handle);
    return folder;
  }
  folder.handle_ = handle;
  return folder;
}

bool OpenFolder::is_open() const { return handle_ != nullptr; }

FolderListing::FolderListing(const OpenFolder& folder, const std::string& path) {
  if (!folder.is_open()) {
    error_ = kClosed;
    return;
  }
  std::string pattern = path;
  if (pattern.empty() || !IsSeparator(pattern.back())) pattern.push_back('\\');
  pattern.push_back('*');
  const WidePath wide(pattern);
  if (wide.error() != 0) {
    error_ = wide.error();
    return;
  }
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    // A drive's own folder has no "." to find: empty, not unreadable.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) {
      open_ = true;
    } else {
      error_ = LastError();
    }
    return;
  }
  open_ = true;
  find_ = find;
  firstWaiting_ = Take(&data);
}

FolderListing::~FolderListing() {
  if (find_ != nullptr) ::FindClose(find_);
}

bool FolderListing::is_open() const { return open_; }

bool FolderListing::Take(const void* findData) {
  const auto& data = *static_cast<const WIN32_FIND_DATAW*>(findData);
  // A name that is not valid UTF-16 (a lone surrogate) has no UTF-8 form to
  // give it by: such an entry is passed over.
  const std::size_t bytes = ToUtf8(data.cFileName, utf8_);
  if (bytes == 0) return false;
  attributes_ = data.dwFileAttributes;
  name_ = {utf8_.data(), bytes};
  return true;
}

bool FolderListing::Next() {
  if (firstWaiting_) {
    firstWaiting_ = false;
    return true;
  }
  while (find_ != nullptr) {
    WIN32_FIND_DATAW data{};
    if (::FindNextFileW(find_, &data) == 0) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_NO_MORE_FILES) error_ = static_cast<int>(error);
      ::FindClose(find_);
      find_ = nullptr;
      break;
    }
    if (Take(&data)) return true;
  }
  name_ = {};
  return false;
}

EntryKind FolderListing::kind() const { return KindOf(attributes_); }

}  // namespace pallimor::platform
