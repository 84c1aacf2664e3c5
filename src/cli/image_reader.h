#pragma once
// Reading the images that `grpconv pack` takes: PNG files of any kind (with
// libspng) and the 8-bit BMP files that grpconv writes. Indexed images give
// their indices and palette; every other PNG gives RGBA pixels.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/format.h"

namespace pallimor::cli {

struct ReadImage {
  int width = 0;
  int height = 0;
  bool indexed = false;
  // Indexed: width * height palette indices. Otherwise width * height RGBA
  // pixels (4 bytes each). Row-major, top row first.
  std::vector<std::uint8_t> pixels;
  // Indexed: red, green, blue and a fourth byte per entry: for a PNG its
  // opacity (tRNS, 255 for entries it does not list or when it has none),
  // for a BMP the alpha byte of its colour table as it stands.
  std::array<std::uint8_t, kPaletteBytes> palette{};
  std::size_t paletteEntries = 0;
  bool alphaIsStored = false;  // the fourth bytes are stored alpha bytes (BMP), not opacities (PNG)
};

// The largest image file read, and the largest image decoded (the record
// buffer limits what can be packed long before that).
inline constexpr std::size_t kMaxImageFileSize = 64u << 20;
inline constexpr std::size_t kMaxDecodedPixels = 16u << 20;

// Reads a PNG or BMP file's bytes; on failure a message saying why.
std::optional<std::string> DecodeImageFile(std::span<const std::uint8_t> bytes, ReadImage& out);

}  // namespace pallimor::cli
