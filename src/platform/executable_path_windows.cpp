#include <windows.h>

#include <array>

#include "platform/executable_path.h"
#include "platform/windows_path.h"

namespace pallimor::platform {

std::string_view ExecutablePath(std::span<char> buffer) {
  std::array<wchar_t, kWidePathUnits> wide{};
  const DWORD units = ::GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()));
  // A result that fills the buffer has been cut (the system then ends it
  // early to put its NUL).
  if (units == 0 || units >= wide.size()) return {};
  const std::size_t bytes = ToUtf8({wide.data(), units}, buffer);
  if (bytes == 0 || bytes >= buffer.size()) return {};
  return {buffer.data(), bytes};
}

}  // namespace pallimor::platform
