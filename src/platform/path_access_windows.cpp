#include <windows.h>

#include <array>

#include "platform/path_access.h"
#include "platform/replace_file.h"
#include "platform/windows_path.h"

namespace pallimor::platform {

bool PathExists(const char* path) {
  const WidePath wide(path);
  return wide.error() == 0 && ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The read-only attribute means nothing on a folder and the access lists
// are long to judge: the folder is tried with a file of its own, named as
// the program's temporaries are, which the system removes when its handle
// closes, even if the program ends first.
bool MayWriteInFolder(const char* folder) {
  const WidePath wideFolder(folder);
  if (wideFolder.error() != 0) return false;
  const DWORD attributes = ::GetFileAttributesW(wideFolder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  std::array<char, kTemporaryNameBytes + 1> name{};
  WriteTemporaryName(name.data());
  const WidePath probe(wideFolder, name.data());
  if (probe.error() != 0) return false;
  const HANDLE file =
      ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  return true;
}

}  // namespace pallimor::platform
