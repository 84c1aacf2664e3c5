#include "platform/arguments.h"

#include <windows.h>
#include <shellapi.h>

namespace pallimor::platform {

Utf8Arguments::Utf8Arguments(int argc, char** argv) : count_(argc), values_(argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return;  // keeps main's own
  struct Freed {
    wchar_t** wide;
    ~Freed() { ::LocalFree(wide); }
  } const freed{wide};
  texts_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Without WC_ERR_INVALID_CHARS: a lone surrogate becomes U+FFFD, and the
    // path it was in is then reported as not found, by its name.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string& text = texts_.emplace_back(bytes > 0 ? static_cast<std::size_t>(bytes) : 1, '\0');
    if (bytes > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), bytes, nullptr, nullptr);
    text.resize(text.size() - 1);  // the converted NUL
  }
  pointers_.reserve(texts_.size() + 1);
  for (const std::string& text : texts_) pointers_.push_back(text.c_str());
  pointers_.push_back(nullptr);
  count_ = count;
  values_ = pointers_.data();
}

}  // namespace pallimor::platform
