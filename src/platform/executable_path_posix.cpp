/*
 * Finds the running program's path by reading the /proc/self/exe link into the caller's buffer.
 */
#include <unistd.h>

#include "platform/executable_path.h"

namespace pallimor::platform {

std::string_view ExecutablePath(std::span<char> buffer) {
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path without an error and adds no NUL.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
  return {buffer.data(), static_cast<std::size_t>(length)};
}

}  // namespace pallimor::platform
