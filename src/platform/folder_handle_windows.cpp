#include "platform/folder_handle.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"
#include "platform/path_limits.h"
#include "platform/system_error.h"
#include "platform/windows_path.h"

namespace pallimor::platform {

namespace {
// Never FILE_SHARE_DELETE: while held, the folder can be neither renamed
// nor removed, so the path kept with the handle goes on meaning it.
constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The folder at `path`, checked to be one: 0 and the handle, or the error.
// Without `followLinks` a reparse point (a junction, a symbolic link) is
// opened as itself, and refused.
int OpenChecked(const wchar_t* path, bool followLinks, HANDLE& handle) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  handle = ::CreateFileW(path, GENERIC_READ, kFolderShare, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    handle = nullptr;
    return LastError();
  }
  int error = 0;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    error = kNotFolder;
  } else if (::GetFileInformationByHandle(handle, &info) == 0) {
    error = LastError();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = kLinkInTheWay;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = kNotFolder;
  }
  if (error != 0) {
    ::CloseHandle(handle);
    handle = nullptr;
  }
  return error;
}

std::unique_ptr<wchar_t[]> CopyOf(std::wstring_view path) {
  auto copy = std::make_unique<wchar_t[]>(path.size() + 1);
  std::copy(path.begin(), path.end(), copy.get());
  return copy;
}
}  // namespace

FolderHandle FolderHandle::Open(const char* path, std::string_view relative, MissingFolders missing) {
  // "CON" or "NUL" as a folder would write to a device.
  if (IsDeviceName(LastName(path))) return FolderHandle(kInvalidName);
  const WidePath wide(path[0] == '\0' ? "." : path);
  if (wide.error() != 0) return FolderHandle(wide.error());
  HANDLE handle = nullptr;
  if (const int error = OpenChecked(wide.c_str(), true, handle); error != 0) return FolderHandle(error);
  return Walk(FolderHandle(handle, CopyOf({wide.c_str(), wide.size()}), wide.size()), relative, missing);
}

FolderHandle::~FolderHandle() { Close(); }

void FolderHandle::Close() {
  if (handle_ != nullptr) ::CloseHandle(handle_);
  handle_ = nullptr;
  path_.reset();
  pathSize_ = 0;
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), pathSize_(other.pathSize_), error_(other.error_) {
  other.handle_ = nullptr;
  other.pathSize_ = 0;
  other.error_ = kClosed;
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    pathSize_ = other.pathSize_;
    error_ = other.error_;
    other.handle_ = nullptr;
    other.pathSize_ = 0;
    other.error_ = kClosed;
  }
  return *this;
}

FolderHandle FolderHandle::Below(std::string_view relative, MissingFolders missing) const {
  if (handle_ == nullptr) return FolderHandle(error_);
  HANDLE copy = nullptr;
  if (::DuplicateHandle(::GetCurrentProcess(), handle_, ::GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) == 0) {
    return FolderHandle(LastError());
  }
  return Walk(FolderHandle(copy, CopyOf(path()), pathSize_), relative, missing);
}

// Each folder on the way stays held until the next one below it is open and
// checked, so the path to the next one runs only through folders that were
// checked and cannot have moved since.
FolderHandle FolderHandle::Walk(FolderHandle from, std::string_view relative, MissingFolders missing) {
  if (relative.size() >= kPathBufferSize) return FolderHandle(kNameTooLong);
  FolderHandle folder = std::move(from);
  while (!relative.empty()) {
    const std::size_t slash = std::min(relative.find('/'), relative.size());
    const std::string_view part = relative.substr(0, slash);
    relative.remove_prefix(std::min(slash + 1, relative.size()));
    if (part.empty()) continue;
    // No name climbs out of the folder it starts from, names a stream or
    // a device, or loses its closing dots to the system.
    if (part == "." || part == ".." || !IsFileName(part)) return FolderHandle(kInvalidName);
    const WidePath wide(folder.path(), part);
    if (wide.error() != 0) return FolderHandle(wide.error());
    if (missing == MissingFolders::kMake && ::CreateDirectoryW(wide.c_str(), nullptr) == 0 &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return FolderHandle(LastError());
    }
    HANDLE next = nullptr;
    if (const int error = OpenChecked(wide.c_str(), false, next); error != 0) return FolderHandle(error);
    folder = FolderHandle(next, CopyOf({wide.c_str(), wide.size()}), wide.size());
  }
  return folder;
}

bool IsFileName(std::string_view name) {
  return !name.empty() && name.find_first_of("/\\:") == std::string_view::npos && !IsDeviceName(name) &&
         name.back() != '.' && name.back() != ' ';
}

std::size_t FolderPartLength(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  if (separator != std::string_view::npos) return separator + 1;
  const char letter = path.size() >= 2 && path[1] == ':' ? path[0] : '\0';
  return IsAsciiLetter(letter) ? 2 : 0;
}

}  // namespace pallimor::platform
