#include "platform/replace_file.h"

#include <algorithm>
#include <atomic>

namespace pallimor::platform {

namespace {
constexpr std::string_view kTempPrefix = ".pallimor-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kRandomCharacters = 12;
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz234567";  // 5 bits each
static_assert(kTempPrefix.size() + kRandomCharacters + kTempSuffix.size() == kTemporaryNameBytes);
std::atomic<TemporaryMadeHook> temporaryMadeHook{nullptr};
}  // namespace

void SetTemporaryMadeHook(TemporaryMadeHook hook) { temporaryMadeHook.store(hook); }

void CallTemporaryMadeHook(const FolderHandle& folder, const char* name) {
  if (const TemporaryMadeHook hook = temporaryMadeHook.load(std::memory_order_relaxed)) hook(folder, name);
}

bool IsTemporaryName(std::string_view name) {
  // The exact length comes first: prefix and suffix then cannot overlap, and 12 characters lie
  // between them.
  if (name.size() != kTemporaryNameBytes || !name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return false;
  const std::string_view random = name.substr(kTempPrefix.size(), kRandomCharacters);
  return std::all_of(random.begin(), random.end(), [](char c) { return kAlphabet.find(c) != std::string_view::npos; });
}

void WriteTemporaryName(char* at) {
  at = std::copy(kTempPrefix.begin(), kTempPrefix.end(), at);
  std::uint64_t bits = RandomBits();
  // Takes the low 60 of the 64 bits, lowest first: bits ending in 00001 give 'b' first.
  for (std::size_t i = 0; i < kRandomCharacters; ++i, bits >>= 5) *at++ = kAlphabet[bits & 31];
  at = std::copy(kTempSuffix.begin(), kTempSuffix.end(), at);
  *at = '\0';
}

}  // namespace pallimor::platform
