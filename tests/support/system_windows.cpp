/*
 * Carries out the tests' system calls on Windows, turning UTF-8 paths into wide ones before each
 * call that takes a path. Scratch folders, shell commands, file kinds, sparse files and held files
 * have real implementations. Links, modes, owners, read counts and the size-limited child return
 * fixed values that mean failure or no answer, so callers must not take them for measurements.
 * HeldFile owns a handle until it is destroyed.
 */
#include "support/system.h"

#include <windows.h>
#include <winioctl.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "archive/problem.h"
#include "platform/windows_path.h"

namespace pallimor::testkit {

namespace fs = std::filesystem;

namespace {

std::string Utf8(std::wstring_view wide) {
  // A UTF-16 unit takes at most three bytes in UTF-8, so four for each leave room to spare; the
  // string is then cut to the length ToUtf8 returns.
  std::string text(4 * wide.size() + 1, '\0');
  text.resize(platform::ToUtf8(wide, text));
  return text;
}

std::string LastErrorText() { return "Windows error " + std::to_string(::GetLastError()); }

}  // namespace

std::string ReasonText(int windowsError, const std::string&) { return SystemReason(windowsError); }

std::string TemporaryDirectory() {
  std::array<wchar_t, MAX_PATH + 1> wide{};
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(wide.size()), wide.data());
  // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small, so a
  // length above the buffer's means that nothing usable was written.
  std::string dir = length == 0 || length > wide.size() ? std::string("C:\\") : Utf8({wide.data(), length});
  if (!dir.ends_with('\\') && !dir.ends_with('/')) dir += '\\';
  return dir;
}

std::string MakeUniqueFolder(const std::string& prefix) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 rng(seed());
  // A name that is taken is tried again with new letters, up to 100 times; another error ends the
  // loop at once, since a new name would not cure it.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = prefix;
    // sizeof counts the terminating zero, so one is taken off to leave the 36 letters and digits.
    for (int k = 0; k < 6; ++k) path += kLetters[rng() % (sizeof kLetters - 1)];
    if (::CreateDirectoryW(platform::WidePath(path).c_str(), nullptr)) return path;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a scratch folder " + prefix + "*: " + LastErrorText());
}

void MakeRemovable(const std::string& folder) {
  std::error_code ignored;
  // A path built from char8_t text is read as UTF-8; from plain char it would be read in the ANSI
  // code page.
  const fs::path root(std::u8string(folder.begin(), folder.end()));
  for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    const DWORD attributes = ::GetFileAttributesW(it->path().c_str());
    // Windows refuses to delete a file with this attribute. The failure value has all bits set, so
    // it must be ruled out before the bit is tested.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      ::SetFileAttributesW(it->path().c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    }
  }
}

std::pair<std::string, int> RunShellCommand(const std::string& command) {
  FILE* pipe = ::_popen(command.c_str(), "r");
  if (pipe == nullptr) return {"cannot run " + command, -1};
  std::string output;
  std::array<char, 512> chunk{};
  while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr) output += chunk.data();
  // _pclose gives the command's exit status directly, with no wait status to unpack as on POSIX.
  return {output, ::_pclose(pipe)};
}

bool MakeSymlink(const std::string&, const std::string&) { return false; }
bool IsSymlink(const std::string&) { return false; }

bool IsRealFolder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(platform::WidePath(path).c_str());
  // Symbolic links and junctions to folders carry the directory attribute too; the reparse point
  // attribute tells them apart.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool IsRealFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(platform::WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

std::optional<unsigned> ModeOf(const std::string&) { return std::nullopt; }
bool SetMode(const std::string&, unsigned) { return false; }
// There is no mask to report; 0 stands in for the previous one.
unsigned SetUmask(unsigned) { return 0; }
bool IsRoot() { return false; }
std::int64_t BytesReadBy(int) { return -1; }
bool SetOwner(const std::string&, unsigned, unsigned) { return false; }
std::optional<std::pair<unsigned, unsigned>> OwnerOf(const std::string&) { return std::nullopt; }
bool MakeSparse(const std::string& path, std::int64_t bytes) {
  // Opens an existing file only, and shares it with nobody: this fails while another handle to the
  // file is open for reading or writing.
  const HANDLE file = ::CreateFileW(platform::WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The result of the sparse request is not looked at: where the file system has no sparse files,
  // the length is still set below.
  DWORD ignored = 0;
  ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  LARGE_INTEGER end{};
  end.QuadPart = bytes;
  // SetEndOfFile cuts or extends the file at the current position, so the pointer has to be moved
  // first.
  const bool made = ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
  ::CloseHandle(file);
  return made;
}

std::optional<int> InChildWithFileSizeLimit(long, const std::function<int()>&) { return std::nullopt; }

HeldFile::HeldFile(const std::string& path) {
  // Shared for reading and writing, never for deletion: the file can be
  // neither removed nor renamed over while it is held.
  const HANDLE file = ::CreateFileW(platform::WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A failed open stores INVALID_HANDLE_VALUE, which is -1 as an integer, the same as the member's
  // initial value.
  handle_ = reinterpret_cast<std::intptr_t>(file);
  held_ = file != INVALID_HANDLE_VALUE;
}

HeldFile::~HeldFile() {
  // On Windows held_ is true exactly when the open succeeded, so it also tells whether there is a
  // handle to close.
  if (held_) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace pallimor::testkit
