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

// A BMP file of 1, 4 or 8 bits per pixel (indices packed from the high
// bits, rows bottom-up) with the colour table `table`.
Bytes PackedBmp(int width, int height, int bits, const std::vector<std::uint8_t>& indices,
                const std::vector<std::uint8_t>& table);

// A BMP file of 24 or 32 bits per pixel, `pixels` as stored (blue, green,
// red and for 32 bits a fourth byte), row by row, top row first. With
// `masks` (red, green, blue and, in a header past 40 bytes, alpha) it is a
// BITFIELDS file whose masks follow a 40-byte header or sit in a longer one.
Bytes TrueColourBmp(int width, int height, int bits, const std::vector<std::uint8_t>& pixels,
                    const std::vector<std::uint32_t>& masks = {}, std::uint32_t infoSize = 40);

// A BMP file of RLE8 (`bits` 8) or RLE4 (`bits` 4) pixel data `data`.
Bytes RleBmp(int width, int height, int bits, const std::vector<std::uint8_t>& table, const Bytes& data);

}  // namespace pallimor::testkit
