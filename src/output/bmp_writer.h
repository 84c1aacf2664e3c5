#pragma once
// Saving decoded images as uncompressed BMP files, 8-bit with the Palette as
// colour table or 24-bit, under BASE + two number characters + ".BMP".

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "output/bmp_format.h"
#include "output/image_file_writer.h"

namespace pallimor {

class BmpWriter final : public ImageFileWriter {
 public:
  // `directory` is empty (the current directory) or ends with '/'. The writer
  // makes its file block once here; nullptr when the memory cannot be had.
  static std::unique_ptr<BmpWriter> Create(std::string directory,
                                           OutputPathLimit limit = OutputPathLimit::kNameBuffer);

 private:
  BmpWriter(std::string directory, OutputPathLimit limit);
  std::span<const std::uint8_t> Assemble(const DecodedImage& image, OutputDepth depth) override;

  std::unique_ptr<std::uint8_t[]> fileBlock_;  // kBmpFileBlockSize bytes
};

}  // namespace pallimor
