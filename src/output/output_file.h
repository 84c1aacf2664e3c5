#pragma once
// What an output file is: its format, its depth, and its name (folder + base
// name + two number characters + the format's extension, built in a fixed
// buffer).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "archive/format.h"
#include "archive/limits.h"
#include "archive/problem.h"
#include "platform/path_limits.h"

namespace pallimor {

enum class ImageFormat : std::uint8_t { kBmp, kPng };

// 8-bit indexed with the Palette, or 24-bit true colour (a composite).
enum class OutputDepth : int { kIndexed = 256, kTrueColor = 0 };

constexpr std::size_t BytesPerPixel(OutputDepth depth) { return depth == OutputDepth::kIndexed ? 1 : 3; }

// True when a file can hold the image: width and height from 0 to 65,535
// (a BMP file of width or height 0 holds its header and colour table only;
// a PNG file needs both from 1, see ImageFileWriter), and its pixels at this
// depth within the image buffer. Every writer's block is sized for the
// largest such image.
constexpr bool FitsOutput(int width, int height, OutputDepth depth) {
  if (width < 0 || width > kMaxImageDimension || height < 0 || height > kMaxImageDimension) return false;
  return static_cast<std::size_t>(width) * BytesPerPixel(depth) * static_cast<std::size_t>(height) <= kImageBufferSize;
}

// ".BMP" or ".PNG".
std::string_view FileExtension(ImageFormat format);

// The image number goes into two characters from "0": up to 'Z' for the
// first, so the largest number must stay below 36 * 16.
static_assert((kMaxChunks - 1) >> 4 < 36);

// directory + baseName + two number characters + the extension into `out`,
// NUL ended. The characters are "0" + v for v <= 9 and "A" + (v - 10) above,
// for v = number >> 4 and number & 15 (0 -> 00, 255 -> FF, 256 -> G0,
// 382 -> NE). kNameTooLong when the name does not fit the buffer,
// kCannotWrite when the number is outside 0 to 382 (an archive holds at most
// 383 images).
std::optional<Problem> MakeOutputName(std::string_view directory, std::string_view baseName, int imageNumber, ImageFormat format,
                    std::array<char, kOutputNameBufferSize>& out);

}  // namespace pallimor
