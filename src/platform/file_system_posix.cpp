#include "platform/file_system.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/system_error.h"

namespace pallimor::platform {

int StatusOf(const char* path, PathType& type) {
  struct stat info {};
  if (::stat(path, &info) != 0) {
    // Nothing there, or a file where a folder of the path belongs.
    const int error = errno;
    type = error == ENOENT || error == ENOTDIR ? PathType::kMissing : PathType::kOther;
    return type == PathType::kMissing ? 0 : error;
  }
  type = S_ISDIR(info.st_mode) ? PathType::kFolder : PathType::kOther;
  return 0;
}

// A symbolic link or a file of that name is refused, so nothing is written
// outside the folder.
int MakeFolder(const char* path) {
  if (::mkdir(path, 0777) == 0) return 0;
  if (errno != EEXIST) return errno;
  struct stat status {};
  if (::lstat(path, &status) == 0 && S_ISDIR(status.st_mode)) return 0;
  return kNotFolder;
}

namespace detail {
int CreateFolder(const char* path) {
  if (::mkdir(path, 0777) == 0) return 0;
  return errno == EEXIST ? kAlreadyExists : errno;
}
}  // namespace detail

}  // namespace pallimor::platform
