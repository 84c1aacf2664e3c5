#include "platform/arguments.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string_view>

#include "platform/folder_handle.h"
#include "platform/listing.h"
#include "platform/wildcards.h"

namespace pallimor::platform {

namespace {

// The names in the folder part of `argument` that its last name matches,
// each written after that folder part as the argument gave it, in the byte
// order of their UTF-8 form (the folder search's order). Empty when the
// folder cannot be listed or nothing matches.
std::vector<std::string> Expanded(const std::string& argument, std::size_t nameAt) {
  const std::string_view folderPart = std::string_view(argument).substr(0, nameAt);
  const std::string_view pattern = std::string_view(argument).substr(nameAt);
  // "C:" alone names the drive's current folder, which "C:\" would not.
  std::string folder(folderPart.empty() ? "." : folderPart);
  if (folder.size() == 2 && folder[1] == ':') folder.push_back('.');
  std::vector<std::string> matches;
  const OpenFolder open = OpenFolder::Open(folder);
  if (!open.is_open()) return matches;
  FolderListing listing(open, folder);
  while (listing.is_open() && listing.Next()) {
    if (MatchesWildcard(pattern, listing.name())) matches.push_back(std::string(folderPart) + std::string(listing.name()));
  }
  std::sort(matches.begin(), matches.end());
  return matches;
}

}  // namespace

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
    std::string text(bytes > 0 ? static_cast<std::size_t>(bytes) : 1, '\0');
    if (bytes > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), bytes, nullptr, nullptr);
    text.resize(text.size() - 1);  // the converted NUL
    // A wildcard in the last name (never in the program's own name) stands
    // for the names it matches; one that matches nothing stays as it is,
    // so that it is reported by the name given. "*" and "?" can be in no
    // Windows name, so a quoted one is expanded too.
    const std::size_t nameAt = FolderPartLength(text);
    if (i > 0 && HasWildcard(std::string_view(text).substr(nameAt)) &&
        !HasWildcard(std::string_view(text).substr(0, nameAt))) {
      std::vector<std::string> matches = Expanded(text, nameAt);
      if (!matches.empty()) {
        for (std::string& match : matches) texts_.push_back(std::move(match));
        continue;
      }
    }
    texts_.push_back(std::move(text));
  }
  pointers_.reserve(texts_.size() + 1);
  for (const std::string& text : texts_) pointers_.push_back(text.c_str());
  pointers_.push_back(nullptr);
  count_ = static_cast<int>(texts_.size());
  values_ = pointers_.data();
}

}  // namespace pallimor::platform
