#pragma once
// Reading the images that `grpconv pack` takes: PNG files of any kind (with
// libspng) and the 8-bit BMP files that grpconv writes. Indexed images give
// their indices and palette; every other PNG gives RGBA pixels. The pixels
// are decoded into an ImageBlock made once per run and reused for every
// image; an image larger than the record buffer can hold is refused from its
// header, before anything is decoded.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "archive/format.h"
#include "archive/limits.h"
#include "pack/pack_failure.h"
#include "pack/png_arena.h"

namespace pallimor::pack {

// The largest image file read, and the largest image decoded: what the
// record buffer holds (a larger image is refused with its size, tooLarge).
// Past kMaxDecodedPixels an image is refused as too large outright.
inline constexpr std::size_t kMaxImageFileSize = 64u << 20;
inline constexpr std::size_t kMaxImagePixels = kMaxRecordPixels;
inline constexpr std::size_t kMaxDecodedPixels = 16u << 20;
// RGBA pixels, or indices followed by the PNG's packed rows (no longer than
// the indices).
inline constexpr std::size_t kImageBlockSize = 4 * kMaxImagePixels;  // 2,878,976
static_assert(kMaxImagePixels <= kMaxDecodedPixels);

// The block the readers decode into, and the working memory of libspng,
// made once and reused.
class ImageBlock {
 public:
  // nullptr when the memory cannot be had.
  static std::unique_ptr<ImageBlock> Create();
  std::span<std::uint8_t, kImageBlockSize> bytes() { return std::span<std::uint8_t, kImageBlockSize>(bytes_.get(), kImageBlockSize); }
  PngArena& arena() { return *arena_; }

 private:
  ImageBlock() = default;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::unique_ptr<PngArena> arena_;
};

struct DecodedImageFile {
  int width = 0;
  int height = 0;
  bool indexed = false;
  // Set, with width and height, when the image was refused for holding more
  // than kMaxImagePixels pixels.
  bool tooLarge = false;
  // Indexed: width * height palette indices. Otherwise width * height RGBA
  // pixels (4 bytes each). Row-major, top row first. In the ImageBlock,
  // valid until the next image is read into it.
  std::span<const std::uint8_t> pixels;
  // Indexed: red, green, blue and a fourth byte per entry: for a PNG its
  // opacity (tRNS, 255 for entries it does not list or when it has none),
  // for a BMP the alpha byte of its colour table as it stands.
  std::array<std::uint8_t, kPaletteBytes> palette{};
  std::size_t paletteEntries = 0;
  bool alphaIsStored = false;  // the fourth bytes are stored alpha bytes (BMP), not opacities (PNG)
};

// Reads a PNG or BMP file's bytes into `block`. On failure the message says
// why (kPackImageUnreadable; kPackRecordTooLarge for an image too large to
// pack, with `tooLarge` set when its width and height are known: the
// packer then names the record size they need).
std::optional<PackFailure> DecodeImageFile(std::span<const std::uint8_t> bytes, ImageBlock& block, DecodedImageFile& out);

}  // namespace pallimor::pack
