/*
 * Allocates working blocks through calls that return nullptr instead of throwing, so exhausted
 * memory shows as a null pointer.
 */
#include "archive/buffers.h"

#include <cstdlib>
#include <new>

namespace pallimor {

// Memory from calloc must go back through free; the default delete[] would be undefined behaviour.
void FreeBlock::operator()(std::uint8_t* block) const { std::free(block); }

ZeroedBlock MakeZeroedBlock(std::size_t size) {
  return ZeroedBlock(static_cast<std::uint8_t*>(std::calloc(size, 1)));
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
  // All or nothing: returning here destroys `buffers`, which frees whichever blocks were made.
  if (!buffers->read_ || !buffers->record_ || !buffers->image_) return nullptr;
  return buffers;
}

}  // namespace pallimor
