#pragma once
// Replacing a file's contents so that it is never seen half written: the
// bytes go to a fresh temporary file beside the target, which is renamed over
// the target only when complete. A failure or a stop removes the temporary
// and leaves any existing file of that name as it was.
//
// Temporaries are named ".pallimor-" + 12 random characters + ".tmp",
// whatever the target's name: any name a folder can hold can be written, and
// nobody can plant the names a run will use. The writer holds an exclusive
// lock (flock) on its temporary from the moment it makes it until it is
// renamed or removed, so a temporary that nobody holds is provably stale:
// its writer was killed. The first file a process writes into a folder first
// removes the stale temporaries there (RemoveStaleTemporaries).
//
// The replaced file's permission bits, and its owner and group where the
// process may set them, pass to the new file; a new file gets 0666 less the
// umask, as any file the user makes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <stop_token>
#include <string_view>

#include "archive/limits.h"

namespace pallimor {

enum class ReplaceOutcome : std::uint8_t { kReplaced, kFailed, kStopped };

struct ReplaceResult {
  ReplaceOutcome outcome = ReplaceOutcome::kReplaced;
  int error = 0;  // for kFailed: the errno of the call that failed
};

class FileReplacer {
 public:
  FileReplacer();
  ~FileReplacer();
  FileReplacer(const FileReplacer&) = delete;
  FileReplacer& operator=(const FileReplacer&) = delete;

  // `target` is a NUL-ended path whose folder part fits kOutputNameBufferSize.
  // The stop token is checked before each piece of the file is written and
  // before the rename.
  ReplaceResult Replace(const char* target, std::span<const std::uint8_t> bytes, std::stop_token stop);

 private:
  friend void RemoveTemporariesBeforeExit();

  void CleanFolderOnce(const char* target, std::size_t folderLength);
  int CreateLockedTemporary(const char* target, std::size_t folderLength);
  void DropTemporary();  // with mutex_ held

  // Held while the temporary is made, renamed or removed, so that
  // RemoveTemporariesBeforeExit() never misses one that is being made.
  std::mutex mutex_;
  bool temporaryExists_ = false;
  std::array<char, kTempNameSize> tempPath_{};
  std::array<char, kOutputNameBufferSize> lastFolder_{};  // whose stale temporaries are gone
  std::size_t lastFolderLength_ = 0;
  bool hasLastFolder_ = false;
  FileReplacer* previous_ = nullptr;  // every replacer of the process, in one list
  FileReplacer* next_ = nullptr;
};

// Whether `name` is of the temporaries' pattern (the name alone, no folder).
bool IsTemporaryName(std::string_view name);

// Removes from `folder` ("" for the current folder) every regular file of the
// temporaries' pattern whose lock can be taken without waiting: no process
// is writing it. Links, folders, other names and temporaries being written
// stay. Returns how many were removed.
std::size_t RemoveStaleTemporaries(const char* folder);

// For a program about to end at once (a second interrupt): removes the
// temporary of every FileReplacer of the process and keeps them from making
// or renaming another. The replacers stay blocked afterwards, so the caller
// must end the process (_exit) next.
void RemoveTemporariesBeforeExit();

}  // namespace pallimor
