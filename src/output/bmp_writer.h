#pragma once
// Saving decoded images as uncompressed BMP files, 8-bit with the Palette as
// colour table or 24-bit, under BASE + two number characters + ".BMP".

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "archive/conversion.h"
#include "archive/problem.h"
#include "output/bmp_format.h"
#include "output/replace_file.h"

namespace pallimor {

// directory + baseName + two number characters + ".BMP" into `out`, NUL
// ended. The characters are "0" + v for v <= 9 and "A" + (v - 10) above, for
// v = number >> 4 and number & 15 (0 -> 00, 255 -> FF, 256 -> G0, 382 -> NE).
// False when the name does not fit the buffer, or the number is outside 0 to
// 382 (an archive holds at most 383 images).
bool MakeOutputName(std::string_view directory, std::string_view baseName, int imageNumber,
                    std::array<char, kOutputNameBufferSize>& out);

class BmpWriter {
 public:
  // `directory` is empty (the current directory) or ends with '/'. The writer
  // makes its file block once here; nullptr when the memory cannot be had.
  static std::unique_ptr<BmpWriter> Create(std::string directory, ProblemReceiver& problems);
  ~BmpWriter();

  // Writes one image, assembled whole in the file block, to a temporary file
  // in the same folder, then renamed over the target, so a failure or a stop
  // never leaves a truncated BMP nor harms an existing file of that name.
  // Returns true when the file was written; false after reporting
  // kCannotWrite or kNameTooLong (with the output path), or, with nothing
  // reported, when the stop token fired first.
  bool WriteBmp(const DecodedImage& image, std::string_view baseName, int imageNumber, OutputDepth depth,
                std::stop_token stop = {});

  const std::string& directory() const { return directory_; }

 private:
  BmpWriter(std::string directory, ProblemReceiver& problems);
  bool Fail(Problem problem, int imageNumber);

  std::string directory_;
  ProblemReceiver& problems_;
  std::unique_ptr<std::uint8_t[]> fileBlock_;  // kBmpFileBlockSize bytes
  std::array<char, kOutputNameBufferSize> name_{};
  FileReplacer replacer_;
};

}  // namespace pallimor
