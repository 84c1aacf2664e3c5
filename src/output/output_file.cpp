/*
 * Builds an image file's path in the caller's buffer: directory, base name, two number characters,
 * extension, NUL. Number and length are checked before the first byte is copied, so a refusal
 * leaves the buffer untouched.
 */
#include "output/output_file.h"

#include <algorithm>

namespace pallimor {

namespace {
// Called once for the number divided by 16 and once for the remainder: 27 gives 1 and 11, so "1B".
// Values above 15 run on past 'F'.
constexpr char NumberCharacter(int v) { return static_cast<char>(v <= 9 ? '0' + v : 'A' + (v - 10)); }
}  // namespace

std::string_view FileExtension(ImageFormat format) { return format == ImageFormat::kPng ? ".PNG" : ".BMP"; }

std::optional<Problem> MakeOutputName(std::string_view directory, std::string_view baseName, int imageNumber,
                                      ImageFormat format, std::span<char> out) {
  const std::string_view extension = FileExtension(format);
  if (imageNumber < 0 || imageNumber >= static_cast<int>(kMaxChunks)) return Problem::kCannotWrite;
  const std::size_t length = directory.size() + baseName.size() + 2 + extension.size();
  if (length >= out.size()) return Problem::kNameTooLong;  // the NUL needs its byte too

  char* at = out.data();
  at = std::copy(directory.begin(), directory.end(), at);
  at = std::copy(baseName.begin(), baseName.end(), at);
  *at++ = NumberCharacter(imageNumber >> 4);
  *at++ = NumberCharacter(imageNumber & 15);
  at = std::copy(extension.begin(), extension.end(), at);
  *at = '\0';
  return std::nullopt;
}

}  // namespace pallimor
