#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "platform/replace_file.h"
#include "platform/system_error.h"
#include "platform/windows_path.h"

namespace pallimor::platform {

namespace {

// Large files go out in pieces so that a stop is seen between them.
constexpr std::size_t kPieceSize = std::size_t{1} << 20;
// What a replaced file's attributes give the new one: read-only, hidden and
// the like, never what describes the old file's own storage.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Marks the file open as `handle` (with DELETE access) to go when its last
// handle closes.
bool MarkForDeletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// The folders whose stale temporaries this process has removed, by volume,
// file index and the path they were held by. Where the index is an inode
// number (under Wine), a removed folder's index goes to a new folder at
// once; with the path the new one is still told apart unless it was made
// again under the same name (NTFS indexes carry a sequence number, so on
// Windows itself the index alone tells). No handle is kept, which would
// keep a person from removing the folder. One folder named in two ways is
// searched twice. A small ring: a folder that falls out of it is only
// searched once more.
class CleanedFolders {
 public:
  static CleanedFolders& Instance() {
    static CleanedFolders folders;
    return folders;
  }
  // The lock is held while the folder is searched, so two jobs never search
  // the same folder at once.
  void CleanOnce(const FolderHandle& folder) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(folder.handle(), &info) == 0) return;
    const Folder id{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, PathHash(folder.path()), true};
    const std::scoped_lock lock(mutex_);
    for (const Folder& seen : seen_) {
      if (seen.used && seen.volume == id.volume && seen.high == id.high && seen.low == id.low &&
          seen.path == id.path) {
        return;
      }
    }
    seen_[next_] = id;
    next_ = (next_ + 1) % seen_.size();
    RemoveStaleTemporaries(folder);
  }

 private:
  struct Folder {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    std::uint64_t path = 0;
    bool used = false;
  };
  static std::uint64_t PathHash(std::wstring_view path) {
    std::uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a
    for (const wchar_t unit : path) hash = (hash ^ static_cast<std::uint16_t>(unit)) * 0x100000001B3u;
    return hash;
  }
  std::mutex mutex_;
  std::array<Folder, 16> seen_{};
  std::size_t next_ = 0;
};

}  // namespace

std::uint64_t RandomBits() {
  std::uint64_t bits = 0;
  if (BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&bits), sizeof bits,
                                       BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return bits;
  }
  // No randomness to be had: the clock, the process and a counter, mixed,
  // still differ from run to run.
  static std::atomic<std::uint64_t> counter = 0;
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  bits = static_cast<std::uint64_t>(now.QuadPart) ^ (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 40) ^
         (++counter * 0x9E3779B97F4A7C15u);
  bits ^= bits >> 31;
  bits *= 0xBF58476D1CE4E5B9u;
  return bits ^ (bits >> 29);
}

std::size_t RemoveStaleTemporaries(const FolderHandle& folder) {
  const WidePath pattern(folder.path(), "*");
  if (pattern.error() != 0) return 0;
  WIN32_FIND_DATAW found{};
  HANDLE listing = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (listing == INVALID_HANDLE_VALUE) return 0;
  std::size_t removed = 0;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    std::array<char, 64> name{};
    const std::size_t bytes = ToUtf8(found.cFileName, name);
    if (bytes == 0 || !IsTemporaryName({name.data(), bytes})) continue;
    const WidePath path(folder.path(), {name.data(), bytes});
    // Asking to share nothing fails while anyone holds the file: its writer
    // does until it is renamed or removed. Once open so, no writer can take
    // it back, and the name means this very file when it goes.
    HANDLE file = ::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(file, &info) != 0 &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        MarkForDeletion(file)) {
      ++removed;
    }
    ::CloseHandle(file);
  } while (::FindNextFileW(listing, &found) != 0);
  ::FindClose(listing);
  return removed;
}

void RemoveStaleTemporariesOnce(const FolderHandle& folder) { CleanedFolders::Instance().CleanOnce(folder); }

// The handle is the writer's hold: it shares nothing but deletion (so that
// RemoveTemporariesBeforeExit, the rename and nobody else may touch it).
int TemporaryFile::Create(const FolderHandle& folder, const char* name) {
  const WidePath path(folder.path(), name);
  if (path.error() != 0) return path.error();
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? kAlreadyExists : error;
  }
  handle_ = handle;
  CallTemporaryMadeHook(folder, name);
  return 0;
}

int TemporaryFile::WriteAll(std::span<const std::uint8_t> bytes, const std::stop_token& stop) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (stop.stop_requested()) return 0;
    const auto piece = static_cast<DWORD>(std::min(kPieceSize, bytes.size() - done));
    DWORD wrote = 0;
    if (::WriteFile(handle_, bytes.data() + done, piece, &wrote, nullptr) == 0) return LastError();
    if (wrote == 0) return kNoSpace;  // nothing taken and no reason given: the device is full
    done += wrote;
  }
  return 0;
}

// The handle stays open to the end: it is the hold on the file, and gives
// the new file its attributes after the rename. Windows reports write errors
// at WriteFile, not at CloseHandle.
int TemporaryFile::EndWriting(const FolderHandle&, const char*, bool) { return 0; }

// MoveFileExW renames the temporary, open as it is (it shares deletion), over
// the target in one step within the folder, and leaves the old file as it
// was when it fails: a target another program holds without sharing
// deletion fails so, with the system's reason. ReplaceFileW would keep more
// of the old file (its security, its short name) but swaps files in several
// steps and fails over a read-only target all the same; the new file takes
// the folder's inherited security, as a new file does on POSIX. A read-only
// target is writable just for the rename, the folder's permission deciding
// as on POSIX.
int TemporaryFile::RenameOver(const FolderHandle& folder, const char* name, const char* target) {
  const WidePath from(folder.path(), name);
  const WidePath to(folder.path(), target);
  if (from.error() != 0 || to.error() != 0) return from.error() != 0 ? from.error() : to.error();
  const DWORD old = ::GetFileAttributesW(to.c_str());
  // A folder at the name is never replaced; the system would say only that
  // access is denied.
  if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (old & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return kIsFolder;
  }
  const bool oldFile = old != INVALID_FILE_ATTRIBUTES &&
                       (old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  const bool unprotected = oldFile && (old & FILE_ATTRIBUTE_READONLY) != 0 &&
                           ::SetFileAttributesW(to.c_str(), old & ~DWORD{FILE_ATTRIBUTE_READONLY}) != 0;
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    const int error = LastError();
    if (unprotected) ::SetFileAttributesW(to.c_str(), old);
    return error;
  }
  if (oldFile && (old & kKeptAttributes) != 0) {
    // Times of 0 leave the new file's own; only the attributes change.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = old & kKeptAttributes;
    ::SetFileInformationByHandle(handle_, FileBasicInfo, &basic, sizeof basic);
  }
  return 0;
}

void TemporaryFile::Remove(const FolderHandle& folder, const char* name) {
  if (handle_ != nullptr && MarkForDeletion(handle_)) return;
  const WidePath path(folder.path(), name);
  if (path.error() == 0) ::DeleteFileW(path.c_str());
}

void TemporaryFile::Close() {
  if (handle_ != nullptr) ::CloseHandle(handle_);
  handle_ = nullptr;
}

}  // namespace pallimor::platform
