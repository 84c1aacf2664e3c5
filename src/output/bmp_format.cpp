#include "output/bmp_format.h"

#include <array>
#include <cstring>

namespace pallimor {

namespace {

// Fields that are the same in every file; the rest is patched per file.
constexpr std::array<std::uint8_t, kBmpHeaderSize> kHeaderTemplate = {
    'B', 'M',                // type
    0, 0, 0, 0,              // file size
    0, 0, 0, 0,              // reserved
    0, 0, 0, 0,              // offset of the pixel rows
    40, 0, 0, 0,             // info header size
    0, 0, 0, 0,              // width
    0, 0, 0, 0,              // height (positive: bottom-up)
    1, 0,                    // planes
    0, 0,                    // bits per pixel
    0, 0, 0, 0,              // compression: none
    0, 0, 0, 0,              // image size
    0, 0, 0, 0,              // horizontal resolution
    0, 0, 0, 0,              // vertical resolution
    0, 0, 0, 0,              // colours used
    0, 0, 0, 0,              // colours important
};

void PutU32(std::uint8_t* at, std::size_t value) { StoreU32(at, static_cast<std::uint32_t>(value)); }

std::size_t RowsOffset(OutputDepth depth) {
  return depth == OutputDepth::kIndexed ? kBmpIndexedRowsOffset : kBmpHeaderSize;
}

void WriteHeader(std::uint8_t* file, std::size_t fileSize, int width, int height, OutputDepth depth) {
  std::memcpy(file, kHeaderTemplate.data(), kBmpHeaderSize);
  const bool indexed = depth == OutputDepth::kIndexed;
  PutU32(file + 2, fileSize);
  PutU32(file + 10, RowsOffset(depth));
  PutU32(file + 18, static_cast<std::size_t>(width));
  PutU32(file + 22, static_cast<std::size_t>(height));
  file[28] = indexed ? 8 : 24;
  PutU32(file + 46, indexed ? 256 : 0);
}

}  // namespace

std::size_t BmpRowPad(int width, OutputDepth depth) {
  const auto w = static_cast<std::size_t>(width);
  return depth == OutputDepth::kIndexed ? (4 - w % 4) % 4 : w % 4;
}

std::optional<std::size_t> BmpFileSize(int width, int height, OutputDepth depth) {
  if (!FitsOutput(width, height, depth)) return std::nullopt;
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  return RowsOffset(depth) + h * (w * BytesPerPixel(depth) + BmpRowPad(width, depth));
}

std::optional<std::size_t> AssembleBmp(const DecodedImage& image, OutputDepth depth, std::span<std::uint8_t> file) {
  const std::optional<std::size_t> size = BmpFileSize(image.width, image.height, depth);
  if (!size || *size > file.size()) return std::nullopt;
  const std::size_t fileSize = *size;

  std::uint8_t* out = file.data();
  WriteHeader(out, fileSize, image.width, image.height, depth);
  out += kBmpHeaderSize;
  if (depth == OutputDepth::kIndexed) {
    std::memcpy(out, image.palette.data(), kBmpColorTableSize);
    out += kBmpColorTableSize;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * BytesPerPixel(depth);
  const std::size_t pad = BmpRowPad(image.width, depth);
  const std::uint8_t* pixels = image.buffer.data();
  for (std::size_t y = static_cast<std::size_t>(image.height); y-- > 0;) {
    std::memcpy(out, pixels + y * rowBytes, rowBytes);
    out += rowBytes;
    // Pad bytes are copies of the image's first bytes, not zeros, so files
    // stay byte for byte the same as those the converter has always written.
    std::memcpy(out, pixels, pad);
    out += pad;
  }
  return fileSize;
}

}  // namespace pallimor
