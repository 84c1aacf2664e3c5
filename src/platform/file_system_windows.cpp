/*
 * Answers the same path questions through the wide-character Windows calls, converting each path
 * with WidePath first and giving up with its error if that fails. StatusOf and KindOf sort the
 * attributes that AttributesOf fetches; SameFolder compares identities read from opened handles.
 * Device names are caught before the system sees them in StatusOf, KindOf and both functions that
 * make folders, because there they would not mean a file or folder.
 */
#include "platform/file_system.h"

#include <windows.h>

#include <vector>

#include "platform/system_error.h"
#include "platform/windows_path.h"

namespace pallimor::platform {

namespace {

// The attributes of `path`, INVALID_FILE_ATTRIBUTES where nothing is there;
// the system's error when it cannot tell.
int AttributesOf(const char* path, DWORD& attributes) {
  // Callers must test the result first: INVALID_FILE_ATTRIBUTES means "missing" only together with
  // a return of 0, as it also stands after an error.
  attributes = INVALID_FILE_ATTRIBUTES;
  const WidePath wide(path);
  if (wide.error() != 0) return wide.error();
  attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return 0;
  const int error = LastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
}

}  // namespace

int StatusOf(const char* path, PathType& type) {
  // Set first, so that it holds both for a device name and for every error return below.
  type = PathType::kOther;
  // "CON" and the like name a device, never a folder or a missing file.
  if (IsDeviceName(LastName(path))) return 0;
  DWORD attributes = 0;
  if (const int error = AttributesOf(path, attributes); error != 0) return error;
  // The missing case must be tested first: INVALID_FILE_ATTRIBUTES has all bits set, so the
  // directory test would match it too.
  type = attributes == INVALID_FILE_ATTRIBUTES             ? PathType::kMissing
         : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathType::kFolder
                                                          : PathType::kOther;
  return 0;
}

int KindOf(const char* path, FileKind& kind) {
  kind = FileKind::kSpecial;
  if (IsDeviceName(LastName(path))) return 0;
  DWORD attributes = 0;
  if (const int error = AttributesOf(path, attributes); error != 0) return error;
  // The same order matters here, since INVALID_FILE_ATTRIBUTES would also pass for a folder.
  kind = attributes == INVALID_FILE_ATTRIBUTES             ? FileKind::kMissing
         : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kFolder
         : (attributes & FILE_ATTRIBUTE_DEVICE) != 0    ? FileKind::kSpecial
                                                          : FileKind::kRegular;
  return 0;
}

namespace {

// The volume and file index that name a folder, however its path is spelt.
int FolderIdentity(const char* path, BY_HANDLE_FILE_INFORMATION& info) {
  const WidePath wide(path);
  if (wide.error() != 0) return wide.error();
  // An access of 0 is enough to query the file's information, and CreateFileW opens a folder only
  // with backup semantics. Without FILE_FLAG_OPEN_REPARSE_POINT links are followed, so a junction
  // and its target give the same identity.
  const HANDLE handle = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  const BOOL got = ::GetFileInformationByHandle(handle, &info);
  // The error is taken before CloseHandle, which could replace it.
  const int error = got ? 0 : LastError();
  ::CloseHandle(handle);
  return error;
}

}  // namespace

int SameFolder(const char* a, const char* b, bool& same) {
  same = false;
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  if (const int error = FolderIdentity(a, first); error != 0) return error;
  if (const int error = FolderIdentity(b, second); error != 0) return error;
  // The file index is one 64-bit number in two halves and is unique only within its volume.
  same = first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
  return 0;
}

int FullPathOf(const char* path, std::string& full) {
  const WidePath wide(path);
  if (wide.error() != 0) return wide.error();
  // Called with no buffer, it returns the size needed including the closing NUL; the second call
  // returns the length without it, so success means written < units.
  const DWORD units = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (units == 0) return LastError();
  std::vector<wchar_t> buffer(units);
  const DWORD written = ::GetFullPathNameW(wide.c_str(), units, buffer.data(), nullptr);
  if (written == 0 || written >= units) return LastError();
  // One UTF-16 unit needs at most 3 bytes of UTF-8 and a surrogate pair 4, so 4 per unit is ample:
  // 10 units get 41 bytes.
  std::vector<char> utf8(4 * static_cast<std::size_t>(written) + 1);
  const std::size_t n = ToUtf8({buffer.data(), written}, utf8);
  if (n == 0) return kInvalidName;
  full.assign(utf8.data(), n);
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
  // These are the attributes of the link itself: a junction to a folder carries both the directory
  // and the reparse point bit, so the directory bit alone would let it through.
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
  // MakeFolders then checks the name with StatusOf, which looks only at the directory bit and so
  // accepts a junction that MakeFolder refuses.
  return error == ERROR_ALREADY_EXISTS ? kAlreadyExists : error;
}
}  // namespace detail

}  // namespace pallimor::platform
