/*
 * Converts pixel indices between strip order and row order, one function for each direction. Both
 * take the strips left to right and each strip top to bottom: the strip side advances without gaps
 * while the image side jumps a full row. The size checks come before the first copy, since memcpy
 * checks nothing.
 */
#include "archive/image_record.h"

#include <cstring>

namespace pallimor {

std::optional<Problem> UntileStrips(std::span<const std::uint8_t> strips, int width, int height,
                                    std::span<std::uint8_t> image) {
  // Tested before the casts below, which would turn a negative dimension into a huge size.
  if (width < 0 || height < 0) return Problem::kStripsPastRecord;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (strips.size() < pixels || image.size() < pixels) return Problem::kStripsPastRecord;
  const std::uint8_t* source = strips.data();
  const auto stride = static_cast<std::size_t>(width);
  for (int x0 = 0; x0 < width; x0 += kStripWidth) {
    // A width of 300 gives strips of 128, 128 and 44 columns.
    const auto stripWidth = static_cast<std::size_t>(width - x0 < kStripWidth ? width - x0 : kStripWidth);
    std::uint8_t* target = image.data() + x0;
    if (stripWidth == kStripWidth) {
      // Full strips, the common case: a copy of constant size, inlined.
      for (int y = 0; y < height; ++y) {
        std::memcpy(target, source, kStripWidth);
        target += stride;
        source += kStripWidth;
      }
      continue;
    }
    for (int y = 0; y < height; ++y) {
      std::memcpy(target, source, stripWidth);
      target += stride;
      source += stripWidth;
    }
  }
  return std::nullopt;
}

std::optional<Problem> TileStrips(std::span<const std::uint8_t> image, int width, int height,
                                  std::span<std::uint8_t> strips) {
  if (width < 0 || height < 0) return Problem::kStripsPastRecord;
  // Widened before multiplying, because 65,535 x 65,535 overflows a 32-bit int.
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (strips.size() < pixels || image.size() < pixels) return Problem::kStripsPastRecord;
  std::uint8_t* target = strips.data();
  const auto stride = static_cast<std::size_t>(width);
  for (int x0 = 0; x0 < width; x0 += kStripWidth) {
    const auto stripWidth = static_cast<std::size_t>(width - x0 < kStripWidth ? width - x0 : kStripWidth);
    const std::uint8_t* source = image.data() + x0;
    for (int y = 0; y < height; ++y) {
      // With a 300 x 2 image, row 1 of the second strip goes from image byte 428 (300 + 128) to
      // strip byte 384 (256 + 128).
      std::memcpy(target, source, stripWidth);
      source += stride;
      target += stripWidth;
    }
  }
  return std::nullopt;
}

}  // namespace pallimor
