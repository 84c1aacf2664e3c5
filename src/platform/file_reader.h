#pragma once
// An existing regular file open for reading at any offset. Reads carry their
// own offset (pread; ReadFile with an OVERLAPPED offset), so one open file
// serves several threads at once without a shared position.

#include <cstddef>
#include <cstdint>
#include <span>

namespace pallimor::platform {

class FileReader {
 public:
  FileReader() = default;
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

  // Opens the NUL-ended UTF-8 `path` (links followed: a path a person
  // gave). 0, or why not: the system's error, kIsFolder for a folder,
  // kNotRegularFile for any other file that is not a regular one (a device,
  // a pipe; on Windows also the reserved device names such as "CON.GRP",
  // which would open the console). A file already open is closed first.
  int Open(const char* path);
  bool IsOpen() const;
  void Close();

  // The size in bytes into `size`: 0 or the system's error.
  int Size(std::int64_t& size) const;
  // Reads up to dst.size() bytes at `offset` (not negative), `done` of them;
  // short only at the end of the file. 0 or the system's error, with `done`
  // the count read before it.
  int ReadAt(std::int64_t offset, std::span<std::uint8_t> dst, std::size_t& done) const;

 private:
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace pallimor::platform
