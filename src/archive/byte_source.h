#pragma once
// Random-access reading of an archive. The conversion run reads through this
// interface so that the same code serves files (the platform's FileReader)
// and the in-memory archives of the tests and fuzzers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/file_reader.h"
#include "platform/system_error.h"

namespace pallimor {

// The size of a source or the count of bytes read, or the system error of
// the call that failed.
struct IoResult {
  std::int64_t value = 0;
  int error = 0;  // 0: it worked
  bool failed() const { return error != 0; }
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The size in bytes.
  virtual IoResult Size() = 0;
  // Reads up to dst.size() bytes at `offset`; the count read is short only at
  // the end of the data.
  virtual IoResult ReadAt(std::int64_t offset, std::span<std::uint8_t> dst) = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  IoResult Size() override { return {static_cast<std::int64_t>(bytes_.size())}; }
  IoResult ReadAt(std::int64_t offset, std::span<std::uint8_t> dst) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// An open read-only file. Move-only; closes it when destroyed.
class FileSource final : public ByteSource {
 public:
  FileSource() = default;
  // Opens an existing regular file for reading; IsOpen() tells whether it
  // worked (a folder, a device or a missing file does not open) and
  // openError() why not: the system's error of the open, kIsFolder for a
  // folder, kNotRegularFile for any other file that is not a regular one.
  explicit FileSource(const std::string& path);
  FileSource(FileSource&& other) noexcept;
  FileSource& operator=(FileSource&& other) noexcept;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override = default;

  bool IsOpen() const { return file_.IsOpen(); }
  int openError() const { return openError_; }
  void Close();
  IoResult Size() override;
  IoResult ReadAt(std::int64_t offset, std::span<std::uint8_t> dst) override;

 private:
  platform::FileReader file_;
  int openError_ = platform::kClosed;  // a source made empty reads as a closed file
};

}  // namespace pallimor
