#include <cstring>

#include "platform/system_error.h"

namespace pallimor::platform {

namespace {
// The GNU strerror_r returns its text (maybe not in the buffer); the POSIX
// one fills the buffer. Both are safe on the worker threads, unlike strerror.
[[maybe_unused]] const char* ReasonText(char* text, std::span<char>) { return text; }
[[maybe_unused]] const char* ReasonText(int failed, std::span<char> buffer) { return failed == 0 ? buffer.data() : ""; }
}  // namespace

int LastError() { return errno; }

std::string_view ErrorText(int error, std::span<char> buffer) {
  if (error == 0 || buffer.empty()) return {};
  buffer[0] = '\0';
  return ReasonText(strerror_r(error, buffer.data(), buffer.size()), buffer);
}

}  // namespace pallimor::platform
