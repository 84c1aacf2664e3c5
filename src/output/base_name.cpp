#include "output/base_name.h"

#include "platform/ascii.h"

namespace pallimor {

namespace {
// Wherever the archive was named, on either system: the name after the
// last of these is the archive's own.
constexpr bool EndsAFolderPart(char c) { return c == '\\' || c == ':' || c == '/'; }
}  // namespace

// Byte by byte on purpose: in a double-byte file name a trail byte equal to
// '\' still separates and a trail byte from 'a' to 'z' is still upper-cased,
// so the same archive name always gives the same output names.
std::string BaseName(std::string_view path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (EndsAFolderPart(path[i])) start = i + 1;
  }
  std::string name;
  for (std::size_t i = start; i < path.size() && path[i] != '.'; ++i) name.push_back(AsciiUpper(path[i]));
  return name;
}

}  // namespace pallimor
