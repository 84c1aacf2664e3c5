#pragma once
// Replacing a file's contents so that it is never seen half written: the
// bytes go to a fresh temporary file beside the target, which is renamed over
// the target only when complete. A failure or a stop removes the temporary
// and leaves any existing file of that name as it was.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>

#include "archive/limits.h"

namespace pallimor {

enum class ReplaceOutcome : std::uint8_t { kReplaced, kFailed, kStopped };

class FileReplacer {
 public:
  FileReplacer();

  // `target` is a NUL-ended path. The stop token is checked before each
  // piece of the file is written and before the rename.
  ReplaceOutcome Replace(const char* target, std::span<const std::uint8_t> bytes, std::stop_token stop);

 private:
  int CreateTemporary(const char* target);
  std::array<char, kTempNameSize> tempName_{};
  std::uint32_t serial_ = 0;
};

}  // namespace pallimor
