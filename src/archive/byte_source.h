#pragma once
// Random-access reading of an archive. The conversion run reads through this
// interface so that the same code serves files (POSIX descriptors) and the
// in-memory archives of the tests and fuzzers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pallimor {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The size in bytes, or -1 when it cannot be had.
  virtual std::int64_t Size() = 0;
  // Reads up to dst.size() bytes at `offset`; returns the count read (short
  // at the end of the data), or -1 on a read error.
  virtual std::int64_t ReadAt(std::int64_t offset, std::span<std::uint8_t> dst) = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }
  std::int64_t ReadAt(std::int64_t offset, std::span<std::uint8_t> dst) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// An open read-only file. Move-only; closes its descriptor when destroyed.
class FileSource final : public ByteSource {
 public:
  FileSource() = default;
  // Opens an existing regular file for reading; IsOpen() tells whether it
  // worked (a folder, a device or a missing file does not open).
  explicit FileSource(const std::string& path);
  FileSource(FileSource&& other) noexcept;
  FileSource& operator=(FileSource&& other) noexcept;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;

  bool IsOpen() const { return fd_ >= 0; }
  void Close();
  std::int64_t Size() override;
  std::int64_t ReadAt(std::int64_t offset, std::span<std::uint8_t> dst) override;

 private:
  int fd_ = -1;
};

}  // namespace pallimor
