#include "output/png_format.h"

#include <libdeflate.h>

#include <array>
#include <cstring>
#include <string_view>

namespace pallimor {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kColorTypeRgb = 2;
constexpr std::uint8_t kColorTypeIndexed = 3;
constexpr std::size_t kChunkFrame = 12;  // length, type, CRC

void PutU32BigEndian(std::uint8_t* at, std::size_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>((value >> (8 * (3 - i))) & 0xFF);
}

// A chunk laid out from `at`, whose data the caller has put at at + 8;
// returns the end of the chunk. The CRC covers the type and the data.
std::uint8_t* FinishChunk(std::uint8_t* at, std::string_view type, std::size_t length) {
  PutU32BigEndian(at, length);
  std::memcpy(at + 4, type.data(), 4);
  PutU32BigEndian(at + 8 + length, libdeflate_crc32(0, at + 4, 4 + length));
  return at + kChunkFrame + length;
}

std::uint8_t* PutHeader(std::uint8_t* at, int width, int height, std::uint8_t colorType) {
  std::uint8_t* data = at + 8;
  PutU32BigEndian(data, static_cast<std::size_t>(width));
  PutU32BigEndian(data + 4, static_cast<std::size_t>(height));
  data[8] = 8;  // bits per sample or per index
  data[9] = colorType;
  data[10] = 0;  // deflate
  data[11] = 0;  // adaptive filtering, of which every row uses type 0
  data[12] = 0;  // not interlaced
  return FinishChunk(at, "IHDR", 13);
}

std::uint8_t* PutPaletteChunks(std::uint8_t* at, const Palette& palette) {
  std::uint8_t* colours = at + 8;
  for (std::size_t e = 0; e < kPaletteEntries; ++e) {
    const std::uint8_t* entry = palette.data() + 4 * e;  // blue, green, red, alpha
    colours[3 * e] = entry[2];
    colours[3 * e + 1] = entry[1];
    colours[3 * e + 2] = entry[0];
  }
  at = FinishChunk(at, "PLTE", 3 * kPaletteEntries);
  // Without a partly transparent colour the image is shown opaque, alpha 0
  // included, so such a palette gets no transparency at all.
  if (!HasPartialAlpha(palette)) return at;
  std::uint8_t* opacities = at + 8;
  for (std::size_t e = 0; e < kPaletteEntries; ++e) opacities[e] = PngOpacity(palette[4 * e + 3]);
  return FinishChunk(at, "tRNS", kPaletteEntries);
}

// Each row behind its filter byte 0; composites turn from blue, green, red
// into red, green, blue.
void FilterRows(const DecodedImage& image, OutputDepth depth, std::uint8_t* rows) {
  const auto width = static_cast<std::size_t>(image.width);
  const auto height = static_cast<std::size_t>(image.height);
  const std::size_t rowBytes = width * BytesPerPixel(depth);
  const std::uint8_t* pixels = image.buffer.data();
  std::uint8_t* out = rows;
  for (std::size_t y = 0; y < height; ++y, pixels += rowBytes) {
    *out++ = 0;
    if (depth == OutputDepth::kIndexed) {
      std::memcpy(out, pixels, rowBytes);
    } else {
      for (std::size_t i = 0; i < rowBytes; i += 3) {
        out[i] = pixels[i + 2];
        out[i + 1] = pixels[i + 1];
        out[i + 2] = pixels[i];
      }
    }
    out += rowBytes;
  }
}

}  // namespace

std::size_t PngFileBlockSize() { return kPngChunksSize + libdeflate_zlib_compress_bound(nullptr, kPngRowsBlockSize); }

std::optional<std::size_t> AssemblePng(const DecodedImage& image, OutputDepth depth, libdeflate_compressor& compressor,
                                       std::span<std::uint8_t> rows, std::span<std::uint8_t> file) {
  if (!FitsOutput(image.width, image.height, depth) || image.PixelCount() == 0) return std::nullopt;
  const std::size_t rowsSize =
      static_cast<std::size_t>(image.height) * (1 + static_cast<std::size_t>(image.width) * BytesPerPixel(depth));
  if (rowsSize > rows.size() || file.size() < kPngChunksSize) return std::nullopt;
  FilterRows(image, depth, rows.data());

  std::uint8_t* at = file.data();
  std::memcpy(at, kSignature.data(), kSignature.size());
  at += kSignature.size();
  const bool indexed = depth == OutputDepth::kIndexed;
  at = PutHeader(at, image.width, image.height, indexed ? kColorTypeIndexed : kColorTypeRgb);
  if (indexed) at = PutPaletteChunks(at, image.palette);

  // The stream goes straight into the IDAT's place; IEND's 12 bytes stay free behind it.
  std::uint8_t* idat = at;
  const std::size_t used = static_cast<std::size_t>(idat - file.data());
  const std::size_t room = file.size() - used - 2 * kChunkFrame;
  const std::size_t streamSize = libdeflate_zlib_compress(&compressor, rows.data(), rowsSize, idat + 8, room);
  if (streamSize == 0) return std::nullopt;
  at = FinishChunk(idat, "IDAT", streamSize);
  at = FinishChunk(at, "IEND", 0);
  return static_cast<std::size_t>(at - file.data());
}

}  // namespace pallimor
