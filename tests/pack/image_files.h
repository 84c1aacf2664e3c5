#pragma once
// PNG and BMP files built byte by byte from their formats' own rules (the
// PNG's pixels in a stored deflate block, its CRCs and Adler-32 computed
// here), so that the readers are tested on files none of our writers made.

#include <cstdint>
#include <string>
#include <vector>

#include "support/archive_builder.h"

namespace pallimor::testkit {

struct PngColour {
  std::uint8_t red, green, blue;
};

// An indexed PNG: `rows` holds one index per pixel, row by row; the indices
// are packed `depth` bits each (1, 2, 4 or 8). `opacities` becomes tRNS when
// not empty.
Bytes IndexedPng(int width, int height, int depth, const std::vector<std::uint8_t>& rows,
                 const std::vector<PngColour>& palette, const std::vector<std::uint8_t>& opacities = {});

// An 8-bit RGBA PNG of `rgba` (4 bytes a pixel, row by row).
Bytes RgbaPng(int width, int height, const std::vector<std::uint8_t>& rgba);

// A PNG holding only its signature, IHDR (8-bit indexed) and IEND: enough
// for a reader that decides from the header.
Bytes PngHeaderOnly(std::uint32_t width, std::uint32_t height);

// An 8-bit BMP file with a colour table of `table` (blue, green, red and a
// fourth byte per entry), rows bottom-up (or top-down when `topDown`), each
// padded to four bytes. `indices` row by row, top row first.
Bytes IndexedBmp(int width, int height, const std::vector<std::uint8_t>& indices, const std::vector<std::uint8_t>& table,
                 bool topDown = false);

}  // namespace pallimor::testkit
