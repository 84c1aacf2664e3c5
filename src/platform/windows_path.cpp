#include "platform/windows_path.h"

#include <windows.h>

#include <algorithm>

#include "platform/system_error.h"

namespace pallimor::platform {

namespace {
// Past this many characters a path needs the "\\?\" form (MAX_PATH less its NUL).
constexpr std::size_t kPlainPathUnits = 259;
}  // namespace

WidePath::WidePath(std::string_view utf8) {
  if (utf8.find('\0') != std::string_view::npos) {
    error_ = kInvalidName;
    return;
  }
  std::array<wchar_t, kWidePathUnits> wide{};
  const int units = utf8.empty() ? 0
                                 : ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                                         static_cast<int>(utf8.size()), wide.data(),
                                                         static_cast<int>(wide.size() - 1));
  if (units == 0 && !utf8.empty()) {
    error_ = ::GetLastError() == ERROR_INSUFFICIENT_BUFFER ? kNameTooLong : kInvalidName;
    return;
  }
  Make({wide.data(), static_cast<std::size_t>(units)});
}

WidePath::WidePath(const WidePath& folder, std::string_view name) : WidePath(std::string_view{}) {
  if (folder.error_ != 0) {
    error_ = folder.error_;
    return;
  }
  std::array<wchar_t, kWidePathUnits> wide{};
  std::size_t at = folder.size_;
  std::copy_n(folder.text_.data(), at, wide.data());
  if (at > 0 && wide[at - 1] != L'\\') wide[at++] = L'\\';
  const int units = name.empty() ? 0
                                 : ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                                         static_cast<int>(name.size()), wide.data() + at,
                                                         static_cast<int>(wide.size() - 1 - at));
  if ((units == 0 && !name.empty()) || name.find('\0') != std::string_view::npos) {
    error_ = units == 0 && ::GetLastError() == ERROR_INSUFFICIENT_BUFFER ? kNameTooLong : kInvalidName;
    return;
  }
  Make({wide.data(), at + static_cast<std::size_t>(units)});
}

void WidePath::Make(std::span<const wchar_t> wide) {
  std::array<wchar_t, kWidePathUnits> plain{};
  std::copy(wide.begin(), wide.end(), plain.begin());
  std::replace(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(wide.size()), L'/', L'\\');
  plain[wide.size()] = L'\0';
  const bool prefixed = wide.size() >= 4 && plain[0] == L'\\' && plain[1] == L'\\' && plain[2] == L'?' && plain[3] == L'\\';
  if (wide.size() <= kPlainPathUnits || prefixed) {
    std::copy_n(plain.data(), wide.size() + 1, text_.data());
    size_ = wide.size();
    return;
  }
  // The "\\?\" form is taken as it stands: "." and ".." and relative paths
  // must be resolved first.
  std::array<wchar_t, kWidePathUnits> full{};
  const DWORD length = ::GetFullPathNameW(plain.data(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) {
    error_ = length == 0 ? LastError() : kNameTooLong;
    return;
  }
  const bool share = full[0] == L'\\' && full[1] == L'\\';
  const std::wstring_view prefix = share ? L"\\\\?\\UNC\\" : L"\\\\?\\";
  const std::size_t skipped = share ? 2 : 0;
  const std::size_t total = prefix.size() + length - skipped;
  if (total >= text_.size()) {
    error_ = kNameTooLong;
    return;
  }
  std::copy(prefix.begin(), prefix.end(), text_.data());
  std::copy_n(full.data() + skipped, length - skipped, text_.data() + prefix.size());
  text_[total] = L'\0';
  size_ = total;
}

std::size_t ToUtf8(std::wstring_view wide, std::span<char> out) {
  if (wide.empty()) return 0;
  const int bytes = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                          out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  return bytes <= 0 ? 0 : static_cast<std::size_t>(bytes);
}

}  // namespace pallimor::platform
