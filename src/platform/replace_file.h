#pragma once
// The system's side of replacing a file (FileReplacer in src/output holds
// the steps together): a temporary made new beside the target and held by
// its writer from the moment it exists, written, then renamed over the
// target; and the removal of stale temporaries, those nobody holds.
//
// POSIX: the temporary is made relative to the folder's descriptor and held
// by an exclusive flock; the rename is renameat (renameat2 replacing nothing
// first), and the old file's owner, group and permission bits pass to the
// new one. Windows: the temporary is made with CREATE_NEW and held by its
// open handle, whose sharing lets nobody else open it but to delete it (a
// cleaner, which asks for no sharing at all, is refused while it is held);
// the rename is MoveFileExW with the handle still open, and the old file's
// attributes, read-only included, pass to the new one.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string_view>

#include "platform/folder_handle.h"

namespace pallimor::platform {

// Temporaries are named ".pallimor-" + 12 random characters + ".tmp".
inline constexpr std::size_t kTemporaryNameBytes = 10 + 12 + 4;

// 64 bits from the system's source of randomness (or, where it has none to
// give, from the clock, the process and a counter, mixed).
std::uint64_t RandomBits();

// Whether `name` is of the temporaries' pattern (the name alone, no folder).
bool IsTemporaryName(std::string_view name);
// Writes a new temporary's name at `at` (kTemporaryNameBytes + 1 bytes),
// NUL ended.
void WriteTemporaryName(char* at);

class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { Close(); }

  // Makes the file `name` in `folder`, new, and holds it. 0; kAlreadyExists
  // when the name is taken (or a cleaner took the new file for a stale one
  // before it was held): another name is to be tried; else the error.
  int Create(const FolderHandle& folder, const char* name);
  // Writes every byte, a piece at a time, checking `stop` before each. 0 when
  // all were written or a stop came first, else the error.
  int WriteAll(std::span<const std::uint8_t> bytes, const std::stop_token& stop);
  // Ends the writing; the file stays held. A late error of the writing is
  // given here. With `keepOld`, the file `target` in `folder` may have its
  // owner and mode looked up now rather than at the rename.
  int EndWriting(const FolderHandle& folder, const char* target, bool keepOld);
  // Renames the temporary `name` over `target` in `folder` (the file made
  // with Create, written and ended): 0 or the error, the old file then as
  // it was.
  int RenameOver(const FolderHandle& folder, const char* name, const char* target);
  // Removes the temporary `name` from `folder`; any thread may call it
  // while the file is held.
  void Remove(const FolderHandle& folder, const char* name);
  // Lets the file go: after a rename, or once removed.
  void Close();

 private:
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int fd_ = -1;          // for the writing
  int lockHolder_ = -1;  // keeps the lock from the end of the writing to the rename
#endif
};

// For the tests of the race between a writer and a cleaner: a function that
// TemporaryFile::Create calls, when one is set, right after making the file
// and before holding it (on Windows, which holds it from its making, right
// after that), with the folder and the name. Null: none (the default).
using TemporaryMadeHook = void (*)(const FolderHandle& folder, const char* name);
void SetTemporaryMadeHook(TemporaryMadeHook hook);
void CallTemporaryMadeHook(const FolderHandle& folder, const char* name);

// Removes from `folder` every regular file of the temporaries' pattern that
// nobody holds: its writer was killed. Links, folders, other names and
// temporaries being written stay. Returns how many were removed.
std::size_t RemoveStaleTemporaries(const FolderHandle& folder);

// RemoveStaleTemporaries, once for each folder in a process (while the
// folder is remembered); two jobs never search the same folder at once.
void RemoveStaleTemporariesOnce(const FolderHandle& folder);

}  // namespace pallimor::platform
