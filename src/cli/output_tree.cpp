#include "cli/output_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "archive/limits.h"

namespace pallimor::cli {

namespace {
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
}  // namespace

OutputTree::OutputTree(const std::string& outputDirectory) {
  root_ = ::open(outputDirectory.empty() ? "." : outputDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_ < 0) error_ = errno;
}

OutputTree::~OutputTree() {
  if (root_ >= 0) ::close(root_);
}

int OutputTree::MakeFolders(std::string_view relative) const {
  if (root_ < 0) return error_;
  if (relative.size() >= kPathBufferSize) return ENAMETOOLONG;
  std::array<char, kPathBufferSize> name{};
  int folder = root_;
  const auto leave = [&](int result) {
    if (folder != root_) ::close(folder);
    return result;
  };
  while (!relative.empty()) {
    const std::size_t slash = std::min(relative.find('/'), relative.size());
    const std::string_view part = relative.substr(0, slash);
    relative.remove_prefix(std::min(slash + 1, relative.size()));
    if (part.empty()) continue;
    // The folder search never yields these; refused all the same, so that no
    // name can climb out of the output folder.
    if (part == "." || part == "..") return leave(EINVAL);
    *std::copy(part.begin(), part.end(), name.data()) = '\0';
    if (::mkdirat(folder, name.data(), 0777) != 0 && errno != EEXIST) return leave(errno);
    const int next = ::openat(folder, name.data(), kFolderFlags);
    if (next < 0) {
      const int error = errno;
      struct stat info {};
      // O_NOFOLLOW says ELOOP for a link; name it so also where another
      // errno came first.
      if (::fstatat(folder, name.data(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        return leave(ELOOP);
      }
      return leave(error);
    }
    if (folder != root_) ::close(folder);
    folder = next;
  }
  return leave(0);
}

std::string DescribeFolderError(int error) {
  if (error == ELOOP) return "a symbolic link stands in its place, and links are never followed";
  return std::strerror(error);
}

}  // namespace pallimor::cli
