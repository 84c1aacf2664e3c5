/*
 * Splits paths as text and makes missing folders along those splits. ParentOf cuts off the last
 * name but stays at or above the root that RootLength measures. MakeFolders climbs with it, asking
 * StatusOf about each level, then goes back down and calls detail::CreateFolder for what was
 * missing.
 */
#include "platform/file_system.h"

#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/system_error.h"

namespace pallimor::platform {

namespace {
std::size_t RootLength(std::string_view path) {
#if defined(_WIN32)
  const char letter = path.size() >= 2 && path[1] == ':' ? path[0] : '\0';
  if (IsAsciiLetter(letter)) {
    return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;  // "C:\" or "C:"
  }
#endif
  return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}
}  // namespace

std::string_view ParentOf(std::string_view path) {
  const std::size_t root = RootLength(path);
  std::size_t end = path.size();
  while (end > root && !IsSeparator(path[end - 1])) --end;  // the last name
  // Only the root is left: "a" gives an empty view, "/a" gives "/".
  if (end <= root) return path.substr(0, root);
  while (end > root && IsSeparator(path[end - 1])) --end;  // the separators before it
  return path.substr(0, end);
}

// As std::filesystem::create_directories does: from the deepest folder that
// stands, each missing one below it in turn.
int MakeFolders(std::string_view path) {
  std::vector<std::string> missing;
  std::string at(path);
  for (;;) {
    PathType type = PathType::kMissing;
    if (const int error = StatusOf(at.c_str(), type); error != 0) return error;
    if (type == PathType::kFolder) break;
    if (type == PathType::kOther) return kNotFolder;
    missing.push_back(at);
    const std::string_view parent = ParentOf(at);
    // An empty parent means the first name of a relative path; an unchanged size means a root,
    // which would otherwise repeat forever.
    if (parent.empty() || parent.size() == at.size()) break;
    at = std::string(parent);
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    const int error = detail::CreateFolder(folder->c_str());
    // Something else may have made it since the look-up. A closing separator leads here too:
    // "a/b/" lists both "a/b/" and "a/b", and the second creation finds the first.
    if (error == kAlreadyExists) {
      PathType type = PathType::kMissing;
      if (StatusOf(folder->c_str(), type) != 0 || type != PathType::kFolder) return kNotFolder;
    } else if (error != 0) {
      return error;
    }
  }
  return 0;
}

}  // namespace pallimor::platform
