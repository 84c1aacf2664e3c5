/*
 * Holds one block in which each BMP file is laid out in turn. The base class's Write calls
 * Assemble and saves the bytes it returns, which stay valid only until the next image is laid out.
 */
#include "output/bmp_writer.h"

#include <new>

namespace pallimor {

std::unique_ptr<BmpWriter> BmpWriter::Create(std::string directory, OutputPathLimit limit) {
  std::unique_ptr<BmpWriter> writer(new (std::nothrow) BmpWriter(std::move(directory), limit));
  if (!writer) return nullptr;
  writer->fileBlock_.reset(new (std::nothrow) std::uint8_t[kBmpFileBlockSize]);
  if (!writer->fileBlock_) return nullptr;
  return writer;
}

BmpWriter::BmpWriter(std::string directory, OutputPathLimit limit)
    : ImageFileWriter(ImageFormat::kBmp, std::move(directory), limit) {}

std::span<const std::uint8_t> BmpWriter::Assemble(const DecodedImage& image, OutputDepth depth) {
  // An image that AssembleBmp refuses becomes an empty span, which Write reports as kCannotWrite.
  const std::size_t size =
      AssembleBmp(image, depth, std::span<std::uint8_t>(fileBlock_.get(), kBmpFileBlockSize)).value_or(0);
  return {fileBlock_.get(), size};
}

}  // namespace pallimor
