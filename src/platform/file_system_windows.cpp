#include "platform/file_system.h"

#include <windows.h>

#include "platform/system_error.h"
#include "platform/windows_path.h"

namespace pallimor::platform {

int StatusOf(const char* path, PathType& type) {
  type = PathType::kOther;
  // "CON" and the like name a device, never a folder or a missing file.
  if (IsDeviceName(LastName(path))) return 0;
  const WidePath wide(path);
  if (wide.error() != 0) return wide.error();
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const int error = LastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return error;
    type = PathType::kMissing;
    return 0;
  }
  type = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathType::kFolder : PathType::kOther;
  return 0;
}

// A reparse point (a junction, a symbolic link) or a file of that name is
// refused, so nothing is written outside the folder.
int MakeFolder(const char* path) {
  if (IsDeviceName(LastName(path))) return kInvalidName;
  const WidePath wide(path);
  if (wide.error() != 0) return wide.error();
  if (::CreateDirectoryW(wide.c_str(), nullptr) != 0) return 0;
  const int error = LastError();
  if (error != ERROR_ALREADY_EXISTS) return error;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  return folder ? 0 : kNotFolder;
}

namespace detail {
int CreateFolder(const char* path) {
  if (IsDeviceName(LastName(path))) return kInvalidName;
  const WidePath wide(path);
  if (wide.error() != 0) return wide.error();
  if (::CreateDirectoryW(wide.c_str(), nullptr) != 0) return 0;
  const int error = LastError();
  return error == ERROR_ALREADY_EXISTS ? kAlreadyExists : error;
}
}  // namespace detail

}  // namespace pallimor::platform
