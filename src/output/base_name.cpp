#include "output/base_name.h"

namespace pallimor {

namespace {
constexpr bool IsSeparator(char c) { return c == '\\' || c == ':' || c == '/'; }
constexpr char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

// Byte by byte on purpose: in a double-byte file name a trail byte equal to
// '\' still separates and a trail byte from 'a' to 'z' is still upper-cased,
// so the same archive name always gives the same output names.
std::string BaseName(std::string_view path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsSeparator(path[i])) start = i + 1;
  }
  std::string name;
  for (std::size_t i = start; i < path.size() && path[i] != '.'; ++i) name.push_back(UpperAscii(path[i]));
  return name;
}

}  // namespace pallimor
