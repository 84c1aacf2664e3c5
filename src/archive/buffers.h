#pragma once
// The fixed working blocks of a conversion run. They are made once, before
// the first archive, and reused for every image of every archive: nothing in
// the decoding path allocates.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "archive/limits.h"

namespace pallimor {

// A zero-filled block of `size` bytes, or nullptr when the memory cannot be
// had. Every fixed block of the program is made with this, once. It comes
// from calloc, which has fresh memory zero-filled by the system without
// touching it: a block costs only the pages that images reach, and jobs
// starting together do not queue on the process's memory map for pages
// they never use.
struct FreeBlock {
  void operator()(std::uint8_t* block) const;
};
using ZeroedBlock = std::unique_ptr<std::uint8_t[], FreeBlock>;
ZeroedBlock MakeZeroedBlock(std::size_t size);
// The same, left uninitialised: for a block whose every byte is written
// before it is read, so that the pages no input reaches are never touched.
std::unique_ptr<std::uint8_t[]> MakeUninitialisedBlock(std::size_t size);

class ArchiveBuffers {
 public:
  // Zero-filled blocks, or nullptr when the memory cannot be had.
  static std::unique_ptr<ArchiveBuffers> Create();

  std::span<std::uint8_t, kReadBufferSize> read() { return std::span<std::uint8_t, kReadBufferSize>(read_.get(), kReadBufferSize); }
  std::span<std::uint8_t, kRecordBufferSize> record() { return std::span<std::uint8_t, kRecordBufferSize>(record_.get(), kRecordBufferSize); }
  std::span<std::uint8_t, kImageBufferSize> image() { return std::span<std::uint8_t, kImageBufferSize>(image_.get(), kImageBufferSize); }

 private:
  ArchiveBuffers() = default;
  ZeroedBlock read_;
  ZeroedBlock record_;
  ZeroedBlock image_;
};

}  // namespace pallimor
