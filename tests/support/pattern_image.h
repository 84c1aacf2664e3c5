#pragma once
// The tests' images: the one pattern image, whose every pixel differs from
// its neighbours and whose palette's entries all differ and are opaque; and
// random images of given sizes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/archive_builder.h"

namespace pallimor::testkit {

// Pixel (x, y) holds index (7x + 31y + 1) mod 256; entry e is blue e,
// green 255 - e, red 37e + 11, alpha 0x80.
TestImage PatternImage(int width, int height);
// Red, green, blue of pixel (x, y) of any PatternImage.
std::array<std::uint8_t, 3> PatternRgb(int x, int y);

// Which of a list of random images get partly transparent colours.
enum class Transparency { kNone, kAll, kOddImages, kEvenImages };

// RandomImage of the archive builder for each width and height in turn,
// drawn from one generator seeded with `seed`.
std::vector<TestImage> RandomImages(unsigned seed, const std::vector<std::pair<int, int>>& sizes,
                                    Transparency transparency = Transparency::kNone);

}  // namespace pallimor::testkit
