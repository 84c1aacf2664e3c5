#pragma once
// Replacing a file's contents so that it is never seen half written: the
// bytes go to a fresh temporary file beside the target, which is renamed over
// the target only when complete. A failure or a stop removes the temporary
// and leaves any existing file of that name as it was.
//
// Everything happens in the target's folder as held open by a FolderHandle
// (on POSIX relative to its descriptor, never following a link; on Windows
// in a folder that cannot be renamed or removed while held): a folder
// swapped for a link after it was opened cannot lead the file elsewhere. A
// link at the target's own name is replaced by the rename, never written
// through.
//
// Temporaries are named ".pallimor-" + 12 random characters + ".tmp",
// whatever the target's name: any name a folder can hold can be written, and
// nobody can plant the names a run will use. The writer holds its temporary
// (an exclusive flock on POSIX, the open handle itself on Windows) from the
// moment it makes it until it is renamed or removed, so a temporary that
// nobody holds is provably stale: its writer was killed. The first file a
// process writes into a folder first removes the stale temporaries there
// (RemoveStaleTemporaries).
//
// The replaced file's permission bits, and its owner and group where the
// process may set them, pass to the new file; a new file gets 0666 less the
// umask, as any file the user makes. On Windows the replaced file's
// attributes pass to the new one, read-only included: as on POSIX, where
// the folder's permission alone decides, a read-only file is replaced and
// stays read-only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <stop_token>
#include <string_view>

#include "platform/folder_handle.h"
#include "platform/path_limits.h"
#include "platform/replace_file.h"

namespace pallimor {

enum class ReplaceOutcome : std::uint8_t { kReplaced, kFailed, kStopped };

struct ReplaceResult {
  ReplaceOutcome outcome = ReplaceOutcome::kReplaced;
  int error = 0;  // for kFailed: the system error of the call that failed
};

class FileReplacer {
 public:
  FileReplacer();
  ~FileReplacer();
  FileReplacer(const FileReplacer&) = delete;
  FileReplacer& operator=(const FileReplacer&) = delete;

  // Replaces the file `name` (NUL ended, one name: no '/'; on Windows also
  // no device name such as "CON": see platform::IsFileName, kInvalidName
  // otherwise) in `folder` (open until this returns). The stop token is
  // checked before each piece of the file is written and before the rename.
  ReplaceResult ReplaceAt(const platform::FolderHandle& folder, const char* name, std::span<const std::uint8_t> bytes,
                          std::stop_token stop);

  // The same for a NUL-ended path a person gave (links in its folder part
  // are followed), whose folder part fits kOutputNameBufferSize.
  ReplaceResult Replace(const char* target, std::span<const std::uint8_t> bytes, std::stop_token stop);

 private:
  friend void RemoveTemporariesBeforeExit();

  int CreateLockedTemporary(const platform::FolderHandle& folder);  // 0 or the system error
  void DropTemporary();  // with mutex_ held

  // Held while the temporary is made, renamed or removed, so that
  // RemoveTemporariesBeforeExit() never misses one that is being made.
  std::mutex mutex_;
  bool temporaryExists_ = false;
  platform::TemporaryFile temporary_;
  const platform::FolderHandle* temporaryFolder_ = nullptr;  // the temporary's folder while temporaryExists_
  std::array<char, kTempNameBytes + 1> temporaryName_{};
  FileReplacer* previous_ = nullptr;  // every replacer of the process, in one list
  FileReplacer* next_ = nullptr;
};

// For a program about to end at once (a second interrupt): removes the
// temporary of every FileReplacer of the process and keeps them from making
// or renaming another. The replacers stay blocked afterwards, so the caller
// must end the process (_exit) next.
void RemoveTemporariesBeforeExit();

}  // namespace pallimor
