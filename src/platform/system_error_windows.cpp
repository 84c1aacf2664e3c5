#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/system_error.h"

namespace pallimor::platform {

namespace {
// The named conditions whose codes some systems hold no text for (Wine has
// none for these two): the text Windows itself gives in English.
const wchar_t* OwnText(int error) {
  switch (error) {
    case kIsFolder: return L"An operation is not supported on a directory";
    case kLinkInTheWay: return L"The create operation stopped after reaching a symbolic link";
    default: return nullptr;
  }
}
}  // namespace

int LastError() { return static_cast<int>(::GetLastError()); }

std::string_view ErrorText(int error, std::span<char> buffer) {
  if (error == 0 || buffer.empty()) return {};
  std::array<wchar_t, 512> text{};
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(error), 0, text.data(), static_cast<DWORD>(text.size()), nullptr);
  // The system's texts end in a full stop and a line break; a reason here
  // stands inside a line of the program's own.
  if (const wchar_t* own = length == 0 ? OwnText(error) : nullptr) {
    for (; own[length] != L'\0' && length < text.size(); ++length) text[length] = own[length];
  }
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ' ||
                        text[length - 1] == L'.' || text[length - 1] == L'\x3002')) {
    --length;
  }
  int bytes = length == 0 ? 0
                          : ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(length), buffer.data(),
                                                  static_cast<int>(buffer.size() - 1), nullptr, nullptr);
  if (bytes <= 0) {
    // No text for this code (or none that fits): its number, as the system
    // would show it.
    bytes = std::snprintf(buffer.data(), buffer.size(), "system error %d", error);
    if (bytes < 0) return {};
    bytes = std::min(bytes, static_cast<int>(buffer.size() - 1));
  }
  buffer[static_cast<std::size_t>(bytes)] = '\0';
  return {buffer.data(), static_cast<std::size_t>(bytes)};
}

}  // namespace pallimor::platform
