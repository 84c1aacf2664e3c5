#include "platform/windows_path.h"

#include <windows.h>

#include <algorithm>

#include "platform/ascii.h"
#include "platform/system_error.h"

namespace pallimor::platform {

namespace {
// Past this many characters a path needs the "\\?\" form (MAX_PATH less its NUL).
constexpr std::size_t kPlainPathUnits = 259;

}  // namespace

// The paths are made in place, in text_ itself: a WidePath lives on the
// stack of worker threads, which should not hold several such arrays.
WidePath::WidePath(std::string_view utf8) {
  Convert(0, utf8);
  Finish();
}

WidePath::WidePath(const WidePath& folder, std::string_view name) {
  if (folder.error_ != 0) {
    error_ = folder.error_;
    Finish();
    return;
  }
  Join({folder.text_.data(), folder.size_}, name);
}

WidePath::WidePath(std::wstring_view folder, std::string_view name) { Join(folder, name); }

void WidePath::Join(std::wstring_view folder, std::string_view name) {
  if (folder.size() >= text_.size() - 1) {
    error_ = kNameTooLong;
    Finish();
    return;
  }
  std::size_t at = folder.size();
  std::copy_n(folder.data(), at, text_.data());
  if (at > 0 && text_[at - 1] != L'\\' && text_[at - 1] != L'/') text_[at++] = L'\\';
  Convert(at, name);
  Finish();
}

void WidePath::Convert(std::size_t at, std::string_view utf8) {
  if (utf8.find('\0') != std::string_view::npos) {
    error_ = kInvalidName;
    return;
  }
  int units = 0;
  if (!utf8.empty()) {
    // A count of 0 would ask only for the length needed.
    if (utf8.size() > static_cast<std::size_t>(INT32_MAX) || at + 1 >= text_.size()) {
      error_ = kNameTooLong;
      return;
    }
    units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                  text_.data() + at, static_cast<int>(text_.size() - 1 - at));
    if (units == 0) {
      error_ = ::GetLastError() == ERROR_INSUFFICIENT_BUFFER ? kNameTooLong : kInvalidName;
      return;
    }
  }
  size_ = at + static_cast<std::size_t>(units);
  text_[size_] = L'\0';
}

void WidePath::Finish() {
  if (error_ != 0) {
    size_ = 0;
    text_[0] = L'\0';
    return;
  }
  // Inside, names are joined with '/' as on POSIX; the "\\?\" form takes
  // only backslashes.
  std::replace(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(size_), L'/', L'\\');
  const bool prefixed = size_ >= 4 && text_[0] == L'\\' && text_[1] == L'\\' && text_[2] == L'?' && text_[3] == L'\\';
  if (size_ <= kPlainPathUnits || prefixed) return;
  // The "\\?\" form is taken as it stands: "." and ".." and relative paths
  // must be resolved first.
  std::array<wchar_t, kWidePathUnits> full;  // filled by the call, as far as it says
  const DWORD length = ::GetFullPathNameW(text_.data(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) {
    error_ = length == 0 ? LastError() : kNameTooLong;
    size_ = 0;
    text_[0] = L'\0';
    return;
  }
  const bool share = full[0] == L'\\' && full[1] == L'\\';
  const std::wstring_view prefix = share ? L"\\\\?\\UNC\\" : L"\\\\?\\";
  const std::size_t skipped = share ? 2 : 0;
  const std::size_t total = prefix.size() + length - skipped;
  if (total >= text_.size()) {
    error_ = kNameTooLong;
    size_ = 0;
    text_[0] = L'\0';
    return;
  }
  std::copy(prefix.begin(), prefix.end(), text_.data());
  std::copy_n(full.data() + skipped, length - skipped, text_.data() + prefix.size());
  text_[total] = L'\0';
  size_ = total;
}

std::string_view LastName(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

bool IsDeviceName(std::string_view name) {
  std::string_view stem = name.substr(0, std::min(name.find_first_of(".:"), name.size()));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (SameAsciiLetters(stem, device)) return true;
  }
  if (stem.size() < 4 || (!SameAsciiLetters(stem.substr(0, 3), "COM") && !SameAsciiLetters(stem.substr(0, 3), "LPT"))) return false;
  const std::string_view digit = stem.substr(3);
  // The superscript digits ¹ ² ³ count as digits here too.
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
         digit == "\xC2\xB3";
}

std::size_t ToUtf8(std::wstring_view wide, std::span<char> out) {
  if (wide.empty()) return 0;
  const int bytes = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                          out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  return bytes <= 0 ? 0 : static_cast<std::size_t>(bytes);
}

}  // namespace pallimor::platform
