#include "archive/buffers.h"

#include <new>

namespace pallimor {

namespace {
std::unique_ptr<std::uint8_t[]> ZeroedBlock(std::size_t size) {
  // Value-initialised: the blocks start zero-filled.
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]());
}
}  // namespace

std::unique_ptr<ArchiveBuffers> ArchiveBuffers::Create() {
  std::unique_ptr<ArchiveBuffers> buffers(new (std::nothrow) ArchiveBuffers());
  if (!buffers) return nullptr;
  buffers->read_ = ZeroedBlock(kReadBufferSize);
  buffers->record_ = ZeroedBlock(kRecordBufferSize);
  buffers->image_ = ZeroedBlock(kImageBufferSize);
  if (!buffers->read_ || !buffers->record_ || !buffers->image_) return nullptr;
  return buffers;
}

}  // namespace pallimor
