/*
 * Draws by writing palette indices into an image's pixels and, separately, colours into its
 * palette. BlankImage comes first, since the shapes write into pixels it has sized. Shapes clip to
 * the image and overwrite what lies beneath, so call order is stacking order. The palette
 * functions do not check their indices.
 */
#include "drawing.h"

#include <algorithm>
#include <cstddef>

namespace pallimor::samples {

namespace {

std::size_t At(const Image& image, int x, int y) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x);
}

// A triangle wave from -amplitude to +amplitude: integer-only, so the same
// everywhere.
int Wave(int x, int amplitude, int period) {
  // Needs x >= 0 and an even period of at least 2. With amplitude 30 and period 260, t = 0 gives
  // -30, 65 gives 0 and 130 gives 30.
  const int t = x % period;
  const int half = period / 2;
  const int rise = t < half ? t : period - t;
  return amplitude * (2 * rise - half) / half;
}

}  // namespace

Image BlankImage(int width, int height, std::uint8_t index) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), index);
  for (std::size_t e = 0; e < kPaletteEntries; ++e) image.palette[4 * e + 3] = 0x80;
  return image;
}

void FillRect(Image& image, int x0, int y0, int x1, int y1, std::uint8_t index) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, image.width);
  y1 = std::min(y1, image.height);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) image.pixels[At(image, x, y)] = index;
  }
}

void FillCircle(Image& image, int cx, int cy, int radius, std::uint8_t index) {
  for (int y = std::max(cy - radius, 0); y <= std::min(cy + radius, image.height - 1); ++y) {
    for (int x = std::max(cx - radius, 0); x <= std::min(cx + radius, image.width - 1); ++x) {
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) image.pixels[At(image, x, y)] = index;
    }
  }
}

void VerticalGradient(Image& image, int y0, int y1, std::uint8_t first, std::uint8_t last) {
  // Row y1 - 1 gets exactly `last`; the lower limit of 1 keeps a one-row gradient from dividing by
  // zero. For rows 0 to 480 and indices 0 to 99, row 240 gets 99 * 240 / 479 = 49.
  const int span = std::max(y1 - y0 - 1, 1);
  for (int y = std::max(y0, 0); y < std::min(y1, image.height); ++y) {
    const int index = first + (last - first) * (y - y0) / span;
    FillRect(image, 0, y, image.width, y + 1, static_cast<std::uint8_t>(index));
  }
}

void Hills(Image& image, int baseY, int amplitude, int period, int phase, std::uint8_t index) {
  for (int x = 0; x < image.width; ++x) {
    // A smaller `top` is higher up: base 280 with amplitude 30 puts the crests at row 250.
    const int top = baseY + Wave(x + phase, amplitude, period);
    for (int y = std::max(top, 0); y < image.height; ++y) image.pixels[At(image, x, y)] = index;
  }
}

void SetColor(Image& image, int index, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
              std::uint8_t alpha) {
  std::uint8_t* entry = image.palette.data() + 4 * static_cast<std::size_t>(index);
  entry[0] = blue;
  entry[1] = green;
  entry[2] = red;
  entry[3] = alpha;
}

void PaletteRamp(Image& image, int first, int last, const std::uint8_t from[3], const std::uint8_t to[3],
                 std::uint8_t alpha) {
  // Here `last` is included: blending 10 to 140 over entries 0 to 99 gives 10 + 130 * 50 / 99 = 75
  // at entry 50.
  const int span = std::max(last - first, 1);
  for (int e = first; e <= last; ++e) {
    std::uint8_t rgb[3];
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<std::uint8_t>(from[c] + (to[c] - from[c]) * (e - first) / span);
    SetColor(image, e, rgb[0], rgb[1], rgb[2], alpha);
  }
}

}  // namespace pallimor::samples
