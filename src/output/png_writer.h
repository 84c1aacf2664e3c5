#pragma once
// Saving decoded images as PNG files under BASE + two number characters +
// ".PNG": 8-bit indexed with the palette (and its transparency when some
// colour is partly transparent), or 24-bit RGB for composites.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "archive/buffers.h"
#include "output/image_file_writer.h"
#include "output/png_format.h"

namespace pallimor {

class PngWriter final : public ImageFileWriter {
 public:
  // `directory` as for ImageFileWriter; `level` from kPngMinLevel to
  // kPngMaxLevel. The compressor, the rows block and the file block are
  // made once here, for the largest image that fits; nullptr when the
  // memory cannot be had or the level is outside its range.
  static std::unique_ptr<PngWriter> Create(std::string directory, int level,
                                           OutputPathLimit limit = OutputPathLimit::kNameBuffer);
  ~PngWriter() override;

  int level() const { return level_; }

 private:
  PngWriter(std::string directory, int level, OutputPathLimit limit);
  std::span<const std::uint8_t> Assemble(const DecodedImage& image, OutputDepth depth) override;

  struct FreeCompressor {
    void operator()(libdeflate_compressor* compressor) const;
  };

  int level_;
  std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor_;
  ZeroedBlock rowsBlock_;  // kPngRowsBlockSize bytes
  ZeroedBlock fileBlock_;  // fileBlockSize_ bytes
  std::size_t fileBlockSize_ = 0;
};

}  // namespace pallimor
