#include "platform/file_reader.h"

#include <windows.h>

#include <algorithm>

#include "platform/system_error.h"
#include "platform/windows_path.h"

namespace pallimor::platform {

namespace {
// ReadFile takes a DWORD count; a large read goes in pieces of this size.
constexpr std::size_t kLargestRead = std::size_t{1} << 30;
}  // namespace

FileReader::FileReader(FileReader&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

FileReader::~FileReader() { Close(); }

int FileReader::Open(const char* path) {
  Close();
  // "CON.GRP" or "NUL" name a device in any folder; opening the console
  // would wait for a person's typing.
  if (IsDeviceName(LastName(path))) return kNotRegularFile;
  const WidePath wide(path);
  if (wide.error() != 0) return wide.error();
  // Other programs may go on reading, writing, renaming or removing the
  // file meanwhile, as on POSIX. Backup semantics opens a folder too, so that
  // it is named as one rather than refused for want of access.
  HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  int error = 0;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    error = kNotRegularFile;  // a console, a pipe, a device
  } else if (::GetFileInformationByHandle(handle, &info) == 0) {
    error = LastError();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = kIsFolder;
  }
  if (error != 0) {
    ::CloseHandle(handle);
    return error;
  }
  handle_ = handle;
  return 0;
}

bool FileReader::IsOpen() const { return handle_ != nullptr; }

void FileReader::Close() {
  if (handle_ != nullptr) ::CloseHandle(handle_);
  handle_ = nullptr;
}

int FileReader::Size(std::int64_t& size) const {
  size = 0;
  if (handle_ == nullptr) return kClosed;
  LARGE_INTEGER bytes{};
  if (::GetFileSizeEx(handle_, &bytes) == 0) return LastError();
  size = static_cast<std::int64_t>(bytes.QuadPart);
  return 0;
}

int FileReader::ReadAt(std::int64_t offset, std::span<std::uint8_t> dst, std::size_t& done) const {
  done = 0;
  if (handle_ == nullptr) return kClosed;
  if (offset < 0) return kInvalidArgument;
  while (done < dst.size()) {
    const auto at = static_cast<std::uint64_t>(offset) + done;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const auto want = static_cast<DWORD>(std::min(kLargestRead, dst.size() - done));
    DWORD got = 0;
    if (::ReadFile(handle_, dst.data() + done, want, &got, &position) == 0) {
      const int error = LastError();
      if (error == ERROR_HANDLE_EOF) break;  // a read at or past the end
      return error;
    }
    if (got == 0) break;  // end of file
    done += got;
  }
  return 0;
}

}  // namespace pallimor::platform
