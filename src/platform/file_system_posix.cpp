/*
 * Answers questions about paths with stat, which follows links, and makes folders with mkdir.
 * Failures come back as errno values, but StatusOf and KindOf turn ENOENT and ENOTDIR into a
 * successful answer of "missing". MakeFolder settles an existing name itself, while
 * detail::CreateFolder only reports it and leaves the check to its caller.
 */
#include "platform/file_system.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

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

int KindOf(const char* path, FileKind& kind) {
  struct stat info {};
  if (::stat(path, &info) != 0) {
    const int error = errno;
    kind = FileKind::kMissing;
    return error == ENOENT || error == ENOTDIR ? 0 : error;
  }
  kind = S_ISREG(info.st_mode) ? FileKind::kRegular : S_ISDIR(info.st_mode) ? FileKind::kFolder : FileKind::kSpecial;
  return 0;
}

int SameFolder(const char* a, const char* b, bool& same) {
  struct stat first {};
  struct stat second {};
  same = false;
  // The second stat is skipped when the first fails, so errno belongs to the call that failed.
  if (::stat(a, &first) != 0 || ::stat(b, &second) != 0) return errno;
  // An inode number is unique only within its device, so both must match.
  same = first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  return 0;
}

int FullPathOf(const char* path, std::string& full) {
  struct FreeText {
    void operator()(char* text) const { std::free(text); }
  };
  // With a null buffer realpath allocates the result with malloc, hence the deleter that calls
  // free.
  const std::unique_ptr<char, FreeText> resolved(::realpath(path, nullptr));
  if (!resolved) return errno;
  full = resolved.get();
  return 0;
}

// A symbolic link or a file of that name is refused, so nothing is written
// outside the folder.
int MakeFolder(const char* path) {
  if (::mkdir(path, 0777) == 0) return 0;
  if (errno != EEXIST) return errno;
  struct stat status {};
  // lstat looks at the link itself, so a link to a folder fails S_ISDIR here, where stat would let
  // it pass.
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
