#pragma once
// Replacing a file's contents so that it is never seen half written: the
// bytes go to a fresh temporary file beside the target, which is renamed over
// the target only when complete. A failure or a stop removes the temporary
// and leaves any existing file of that name as it was.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <stop_token>

#include "archive/limits.h"

namespace pallimor {

enum class ReplaceOutcome : std::uint8_t { kReplaced, kFailed, kStopped };

class FileReplacer {
 public:
  FileReplacer();
  ~FileReplacer();
  FileReplacer(const FileReplacer&) = delete;
  FileReplacer& operator=(const FileReplacer&) = delete;

  // `target` is a NUL-ended path. The stop token is checked before each
  // piece of the file is written and before the rename.
  ReplaceOutcome Replace(const char* target, std::span<const std::uint8_t> bytes, std::stop_token stop);

 private:
  friend void RemoveTemporariesBeforeExit();

  int CreateTemporary(const char* target);
  void DropTemporary();  // with mutex_ held

  // Held while the temporary is made, renamed or removed, so that
  // RemoveTemporariesBeforeExit() never misses one that is being made.
  std::mutex mutex_;
  bool temporaryExists_ = false;
  std::array<char, kTempNameSize> tempName_{};
  std::uint32_t serial_ = 0;
  FileReplacer* previous_ = nullptr;  // every replacer of the process, in one list
  FileReplacer* next_ = nullptr;
};

// For a program about to end at once (a second interrupt): removes the
// temporary of every FileReplacer of the process and keeps them from making
// or renaming another. The replacers stay blocked afterwards, so the caller
// must end the process (_exit) next.
void RemoveTemporariesBeforeExit();

}  // namespace pallimor
