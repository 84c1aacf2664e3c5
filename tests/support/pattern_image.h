#pragma once
// The one pattern image of the tests: every pixel differs from its
// neighbours, and the palette's entries all differ and are opaque.

#include <array>
#include <cstdint>

#include "support/archive_builder.h"

namespace pallimor::testkit {

// Pixel (x, y) holds index (7x + 31y + 1) mod 256; entry e is blue e,
// green 255 - e, red 37e + 11, alpha 0x80.
TestImage PatternImage(int width, int height);
// Red, green, blue of pixel (x, y) of any PatternImage.
std::array<std::uint8_t, 3> PatternRgb(int x, int y);

}  // namespace pallimor::testkit
