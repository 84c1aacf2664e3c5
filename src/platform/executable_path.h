#pragma once
// Where the running program's own file lies: the desktop program writes its
// files beside it.

#include <span>
#include <string_view>

namespace pallimor::platform {

// The full path of this process's executable, as UTF-8 in `buffer`
// (/proc/self/exe on Linux, GetModuleFileNameW on Windows). Empty when it
// cannot be read, or when it fills the buffer and so may have been cut.
std::string_view ExecutablePath(std::span<char> buffer);

}  // namespace pallimor::platform
