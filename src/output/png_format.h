#pragma once
// The bytes of the PNG files we write. Indexed images (colour type 3):
// signature, IHDR, PLTE with the 256 colours in index order, tRNS with the
// opacity of every entry only when the palette has a partly transparent
// colour (alpha 1 to 126), one IDAT, IEND. Composites (colour type 2): the
// same without PLTE and tRNS, red, green, blue per pixel. Every row carries
// filter type 0; the IDAT holds the zlib stream of all rows, made by
// libdeflate, whose CRC-32 also checks every chunk.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "archive/buffers.h"
#include "archive/conversion.h"
#include "output/output_file.h"

struct libdeflate_compressor;

namespace pallimor {

inline constexpr int kPngMinLevel = 0;  // stored blocks, no compression
inline constexpr int kPngMaxLevel = 12;
inline constexpr int kPngDefaultLevel = 1;

// A palette alpha (0 transparent to 127 opaque, 128 and above count as 127)
// as a PNG opacity from 0 to 255, a * 255 / 127 rounded to the nearest:
// 0 -> 0, 1 -> 2, 64 -> 129, 126 -> 253, 127 and above -> 255.
constexpr std::uint8_t PngOpacity(std::uint8_t alpha) {
  const unsigned a = alpha < 127 ? alpha : 127;
  return static_cast<std::uint8_t>((a * 255 + 63) / 127);
}

// The filtered rows of the largest image that fits (FitsOutput): all of the
// image buffer plus one filter byte for each of up to 65,535 rows.
inline constexpr std::size_t kPngRowsBlockSize = kImageBufferSize + kMaxImageDimension;

// Everything of the file but the IDAT's data: signature 8, IHDR 25, PLTE
// 12 + 768, tRNS 12 + 256, the IDAT's frame 12, IEND 12.
inline constexpr std::size_t kPngChunksSize = 8 + 25 + 780 + 268 + 12 + 12;

// Large enough for every file an image that fits can give: the chunks and
// libdeflate's bound of the zlib stream of kPngRowsBlockSize bytes at any
// level.
std::size_t PngFileBlockSize();

// Lays the whole file out in `file`, the filtered rows first built in
// `rows`, compressed with `compressor`, and gives the file's length; none
// (nothing usable written) when the image does not fit (FitsOutput) or a
// block is too small.
std::optional<std::size_t> AssemblePng(const DecodedImage& image, OutputDepth depth, libdeflate_compressor& compressor,
                                       std::span<std::uint8_t> rows, std::span<std::uint8_t> file);

}  // namespace pallimor
