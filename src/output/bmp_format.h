#pragma once
// The bytes of an uncompressed BMP file: a 54-byte header, for 8-bit files
// the Palette as colour table (alpha in each entry's fourth byte), then the
// rows from the bottom up, each padded to a multiple of four bytes with
// copies of the first bytes of the image buffer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "archive/buffers.h"
#include "archive/conversion.h"
#include "output/output_file.h"

namespace pallimor {

inline constexpr std::size_t kBmpHeaderSize = 54;
inline constexpr std::size_t kBmpColorTableSize = 1024;
inline constexpr std::size_t kBmpIndexedRowsOffset = kBmpHeaderSize + kBmpColorTableSize;  // 1078

// Large enough for every file an image of the image buffer can give: the
// pixels fill at most the whole buffer, and each of at most 65,535 rows adds
// at most 3 pad bytes.
inline constexpr std::size_t kBmpFileBlockSize = kBmpIndexedRowsOffset + kImageBufferSize + 3 * kMaxImageDimension;
// The header keeps only the low three bytes of the file size.
static_assert(kBmpFileBlockSize < (std::size_t{1} << 24));

// 8-bit rows carry (4 - width mod 4) mod 4 pad bytes, 24-bit rows width mod 4.
std::size_t BmpRowPad(int width, OutputDepth depth);

// The file's length; none when no BMP file can hold the image: a width or
// height outside 1 to 65,535, or pixels that do not fit the image buffer.
std::optional<std::size_t> BmpFileSize(int width, int height, OutputDepth depth);

// Lays the whole file out in `file` and gives its length; none (nothing
// written) under the conditions of BmpFileSize or when `file` is too small.
std::optional<std::size_t> AssembleBmp(const DecodedImage& image, OutputDepth depth, std::span<std::uint8_t> file);

}  // namespace pallimor
