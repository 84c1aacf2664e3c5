// The image readers of grpconv pack (PNG through libspng, 8-bit BMP) on
// arbitrary bytes: they never crash, and an image they accept holds exactly
// its pixels, with indices inside its palette.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "pack/image_reader.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<pallimor::pack::ImageBlock> block = pallimor::pack::ImageBlock::Create();
  pallimor::pack::DecodedImageFile image;
  if (pallimor::pack::DecodeImageFile(std::span<const std::uint8_t>(data, size), *block, image)) return 0;
  FUZZ_CHECK(image.width > 0 && image.height > 0);
  const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  FUZZ_CHECK(image.pixels.size() == (image.indexed ? pixels : 4 * pixels));
  if (image.indexed) {
    FUZZ_CHECK(image.paletteEntries >= 1 && image.paletteEntries <= 256);
    for (const std::uint8_t index : image.pixels) FUZZ_CHECK(index < image.paletteEntries);
  }
  return 0;
}
