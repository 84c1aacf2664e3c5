/*
 * Makes test images by arithmetic on coordinates and entry numbers, so that a test can work out a
 * pixel's colour without keeping the image. PatternImage and PatternRgb go through the same two
 * helpers, which keeps a built image and the predicted colours in step. RandomImages hands one
 * generator on from image to image.
 */
#include "support/pattern_image.h"

#include <random>

#include "archive/palette.h"

namespace pallimor::testkit {

namespace {

// The cast keeps the low eight bits: x = 40, y = 0 gives 281, stored as 25.
std::uint8_t PatternIndex(int x, int y) { return static_cast<std::uint8_t>(7 * x + 31 * y + 1); }

// Blue, green, red of entry e.
std::array<std::uint8_t, 3> PatternEntry(std::size_t e) {
  // Red wraps as well: entry 7 gives 270, stored as 14.
  return {static_cast<std::uint8_t>(e), static_cast<std::uint8_t>(255 - e), static_cast<std::uint8_t>(e * 37 + 11)};
}

}  // namespace

TestImage PatternImage(int width, int height) {
  TestImage image;
  image.width = width;
  image.height = height;
  image.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.pixels.push_back(PatternIndex(x, y));
  }
  for (std::size_t e = 0; e < kPaletteEntries; ++e) {
    const auto [blue, green, red] = PatternEntry(e);
    image.palette[4 * e + 0] = blue;
    image.palette[4 * e + 1] = green;
    image.palette[4 * e + 2] = red;
    image.palette[4 * e + 3] = 0x80;
  }
  return image;
}

std::array<std::uint8_t, 3> PatternRgb(int x, int y) {
  const auto [blue, green, red] = PatternEntry(PatternIndex(x, y));
  // The helper yields blue first, the palette's order; callers get red first.
  return {red, green, blue};
}

std::vector<TestImage> RandomImages(unsigned seed, const std::vector<std::pair<int, int>>& sizes,
                                    Transparency transparency) {
  std::mt19937 rng(seed);
  std::vector<TestImage> images;
  for (const auto& [width, height] : sizes) {
    // The images made so far number the next one from 0, so the first counts as even.
    const bool odd = images.size() % 2 == 1;
    const bool partial = transparency == Transparency::kAll || (transparency == Transparency::kOddImages && odd) ||
                         (transparency == Transparency::kEvenImages && !odd);
    images.push_back(RandomImage(rng, width, height, partial));
  }
  return images;
}

}  // namespace pallimor::testkit
