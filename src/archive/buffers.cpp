/*
 * Allocates the conversion run's working memory without throwing: a block that cannot be had comes
 * back as a null pointer, and the set of three is handed out whole or not at all.
 */
#include "archive/buffers.h"

#include <new>

namespace pallimor {

std::unique_ptr<std::uint8_t[]> MakeZeroedBlock(std::size_t size) {
  // Value-initialised: the block starts zero-filled.
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]());
}

std::unique_ptr<std::uint8_t[]> MakeUninitialisedBlock(std::size_t size) {
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]);
}

std::unique_ptr<ArchiveBuffers> ArchiveBuffers::Create() {
  std::unique_ptr<ArchiveBuffers> buffers(new (std::nothrow) ArchiveBuffers());
  if (!buffers) return nullptr;
  buffers->read_ = MakeZeroedBlock(kReadBufferSize);
  buffers->record_ = MakeZeroedBlock(kRecordBufferSize);
  buffers->image_ = MakeZeroedBlock(kImageBufferSize);
  // Returning here destroys `buffers`, which frees whichever of the three blocks were made.
  if (!buffers->read_ || !buffers->record_ || !buffers->image_) return nullptr;
  return buffers;
}

}  // namespace pallimor
