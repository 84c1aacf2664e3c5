/*
 * Blends each palette-indexed pixel over one solid colour, giving three bytes per pixel.
 */
#include "support/composite.h"

#include <algorithm>

namespace pallimor::testkit {

Bytes CompositedBgr(const TestImage& image, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const int background[3] = {blue, green, red};
  Bytes bgr;
  bgr.reserve(3 * image.pixels.size());
  for (const std::uint8_t index : image.pixels) {
    const std::uint8_t* entry = image.palette.data() + 4 * static_cast<std::size_t>(index);
    // The cap keeps 127 - a from going negative; a = 64 takes 200 over 0 to 12800 / 127 = 100.
    const int a = std::min<int>(entry[3], 127);
    for (int ch = 0; ch < 3; ++ch)
      bgr.push_back(static_cast<std::uint8_t>((a * entry[ch] + (127 - a) * background[ch]) / 127));
  }
  return bgr;
}

}  // namespace pallimor::testkit
