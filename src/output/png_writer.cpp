/*
 * Allocates the compressor and two large blocks once, then reuses them for each image: Assemble
 * has the filtered rows built in one block and the finished file in the other, and returns a view
 * of the latter.
 */
#include "output/png_writer.h"

#include <libdeflate.h>

#include <new>

namespace pallimor {

void PngWriter::FreeCompressor::operator()(libdeflate_compressor* compressor) const {
  libdeflate_free_compressor(compressor);
}

std::unique_ptr<PngWriter> PngWriter::Create(std::string directory, int level, OutputPathLimit limit) {
  if (level < kPngMinLevel || level > kPngMaxLevel) return nullptr;
  std::unique_ptr<PngWriter> writer(new (std::nothrow) PngWriter(std::move(directory), level, limit));
  if (!writer) return nullptr;
  writer->compressor_.reset(libdeflate_alloc_compressor(level));
  writer->fileBlockSize_ = PngFileBlockSize();
  writer->rowsBlock_ = MakeZeroedBlock(kPngRowsBlockSize);
  writer->fileBlock_ = MakeZeroedBlock(writer->fileBlockSize_);
  if (!writer->compressor_ || !writer->rowsBlock_ || !writer->fileBlock_) return nullptr;
  return writer;
}

PngWriter::PngWriter(std::string directory, int level, OutputPathLimit limit)
    : ImageFileWriter(ImageFormat::kPng, std::move(directory), limit), level_(level) {}

PngWriter::~PngWriter() = default;

// The span points into fileBlock_, so the next call overwrites what it shows. An image that
// AssemblePng refuses, such as one of width 0, comes back as an empty span.
std::span<const std::uint8_t> PngWriter::Assemble(const DecodedImage& image, OutputDepth depth) {
  const std::size_t size =
      AssemblePng(image, depth, *compressor_, {rowsBlock_.get(), kPngRowsBlockSize}, {fileBlock_.get(), fileBlockSize_})
          .value_or(0);
  return {fileBlock_.get(), size};
}

}  // namespace pallimor
