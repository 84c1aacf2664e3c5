#pragma once
// Replacing a file's contents so that it is never seen half written: the
// bytes go to a fresh temporary file beside the target, which is renamed over
// the target only when complete. A failure or a stop removes the temporary
// and leaves any existing file of that name as it was.
//
// Everything happens relative to the descriptor of the target's folder
// (openat, renameat, fstatat and unlinkat, never following a link): a folder
// swapped for a symbolic link after it was opened cannot lead the file
// elsewhere. A link at the target's own name is replaced by the rename,
// never written through.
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

  // Replaces the file `name` (NUL ended, one name: no '/') in the folder
  // open as `folder` (a FolderHandle's descriptor, open until this returns).
  // The stop token is checked before each piece of the file is written and
  // before the rename.
  ReplaceResult ReplaceAt(int folder, const char* name, std::span<const std::uint8_t> bytes, std::stop_token stop);

  // The same for a NUL-ended path a person gave (links in its folder part
  // are followed), whose folder part fits kOutputNameBufferSize.
  ReplaceResult Replace(const char* target, std::span<const std::uint8_t> bytes, std::stop_token stop);

 private:
  friend void RemoveTemporariesBeforeExit();

  int CreateLockedTemporary(int folder);
  int RenameOver(int folder, const char* name, int modeFd);  // with mutex_ held; 0 or the errno
  void DropTemporary();  // with mutex_ held

  // Held while the temporary is made, renamed or removed, so that
  // RemoveTemporariesBeforeExit() never misses one that is being made.
  std::mutex mutex_;
  bool temporaryExists_ = false;
  int temporaryFolder_ = -1;  // the folder's descriptor while temporaryExists_
  std::array<char, kTempNameBytes + 1> temporaryName_{};
  FileReplacer* previous_ = nullptr;  // every replacer of the process, in one list
  FileReplacer* next_ = nullptr;
};

// Whether `name` is of the temporaries' pattern (the name alone, no folder).
bool IsTemporaryName(std::string_view name);

// Removes from the folder open as `folder` every regular file of the
// temporaries' pattern whose lock can be taken without waiting: no process
// is writing it. Links, folders, other names and temporaries being written
// stay. Returns how many were removed.
std::size_t RemoveStaleTemporaries(int folder);

// For a program about to end at once (a second interrupt): removes the
// temporary of every FileReplacer of the process and keeps them from making
// or renaming another. The replacers stay blocked afterwards, so the caller
// must end the process (_exit) next.
void RemoveTemporariesBeforeExit();

}  // namespace pallimor
