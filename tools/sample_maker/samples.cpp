#include "samples.h"

#include "drawing.h"

namespace pallimor::samples {

namespace {

constexpr std::uint8_t kNavy[3] = {10, 20, 70};
constexpr std::uint8_t kSkyBlue[3] = {140, 190, 250};
constexpr std::uint8_t kDusk[3] = {250, 150, 90};

// A landscape at the size of the preview: sky, sun, hills, a house, a lake.
Image Landscape() {
  Image image = BlankImage(640, 480);
  PaletteRamp(image, 0, 99, kNavy, kSkyBlue);
  SetColor(image, 120, 255, 220, 60);   // sun
  SetColor(image, 130, 60, 140, 60);    // far hills
  SetColor(image, 131, 40, 110, 40);    // near hills
  SetColor(image, 132, 25, 80, 30);     // meadow
  SetColor(image, 140, 180, 60, 50);    // roof
  SetColor(image, 141, 235, 225, 200);  // wall
  SetColor(image, 142, 90, 60, 40);     // door
  SetColor(image, 150, 50, 90, 160);    // lake
  VerticalGradient(image, 0, 480, 0, 99);
  FillCircle(image, 480, 110, 50, 120);
  Hills(image, 280, 30, 260, 40, 130);
  Hills(image, 330, 24, 180, 0, 131);
  FillRect(image, 0, 390, 640, 480, 132);
  FillRect(image, 120, 300, 220, 370, 141);
  FillRect(image, 110, 270, 230, 300, 140);
  FillRect(image, 160, 330, 182, 370, 142);
  FillRect(image, 360, 410, 600, 450, 150);
  return image;
}

// 200 columns: one full strip of 128 and one of 72.
Image Tiles() {
  Image image = BlankImage(200, 150);
  SetColor(image, 0, 240, 240, 230);
  SetColor(image, 1, 50, 50, 60);
  SetColor(image, 2, 200, 40, 40);
  SetColor(image, 3, 40, 160, 200);
  for (int y = 0; y < 150; y += 25) {
    for (int x = (y / 25) % 2 * 25; x < 200; x += 50) FillRect(image, x, y, x + 25, y + 25, 1);
  }
  FillCircle(image, 60, 75, 40, 2);
  FillCircle(image, 150, 60, 30, 3);
  return image;
}

Image Badge() {
  Image image = BlankImage(96, 64, 0);
  SetColor(image, 0, 30, 30, 30);
  SetColor(image, 1, 250, 200, 0);
  SetColor(image, 2, 255, 255, 255);
  FillRect(image, 4, 4, 92, 60, 1);
  FillCircle(image, 48, 32, 20, 2);
  FillCircle(image, 48, 32, 10, 0);
  return image;
}

// Wider than the preview (1,000 columns: seven strips and a 104-column one).
Image Banner() {
  Image image = BlankImage(1000, 120);
  PaletteRamp(image, 0, 63, kDusk, kNavy);
  SetColor(image, 200, 255, 255, 255);
  for (int x = 0; x < 1000; ++x) {
    for (int y = 0; y < 120; ++y) {
      image.pixels[static_cast<std::size_t>(y) * 1000 + static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x / 16 % 64);
    }
  }
  for (int x = 40; x < 1000; x += 120) FillCircle(image, x, 60, 18, 200);
  return image;
}

// An odd width: both depths need pad bytes.
Image Stripes() {
  Image image = BlankImage(333, 77);
  PaletteRamp(image, 0, 15, kSkyBlue, kDusk);
  for (int y = 0; y < 77; ++y) {
    for (int x = 0; x < 333; ++x) {
      image.pixels[static_cast<std::size_t>(y) * 333 + static_cast<std::size_t>(x)] = static_cast<std::uint8_t>((x + y) / 8 % 16);
    }
  }
  return image;
}

// Partly transparent colours: a clear background (alpha 0), a disc that
// fades from opaque at its centre (alpha 126 down to 1), a solid frame
// (alpha 127) and a half-transparent shadow (alpha 64).
Image Glass() {
  Image image = BlankImage(256, 192, 0);
  SetColor(image, 0, 255, 0, 255, 0);
  for (int e = 1; e <= 126; ++e) {
    SetColor(image, e, static_cast<std::uint8_t>(80 + e), static_cast<std::uint8_t>(200 - e), 230,
             static_cast<std::uint8_t>(127 - e));
  }
  SetColor(image, 127, 20, 20, 20, 127);
  SetColor(image, 128, 0, 0, 0, 64);
  FillCircle(image, 140, 108, 70, 128);
  constexpr int kCx = 124, kCy = 92, kRadius = 70;
  for (int y = kCy - kRadius; y <= kCy + kRadius; ++y) {
    for (int x = kCx - kRadius; x <= kCx + kRadius; ++x) {
      const int d2 = (x - kCx) * (x - kCx) + (y - kCy) * (y - kCy);
      if (d2 > kRadius * kRadius) continue;
      image.pixels[static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>(1 + 125 * d2 / (kRadius * kRadius));
    }
  }
  FillRect(image, 0, 0, 256, 6, 127);
  FillRect(image, 0, 186, 256, 192, 127);
  FillRect(image, 0, 0, 6, 192, 127);
  FillRect(image, 250, 0, 256, 192, 127);
  return image;
}

}  // namespace

std::vector<SampleArchive> MakeSamples() {
  return {
      {"SCENE.GRP", false, {Landscape(), Tiles(), Badge()}},
      {"WIDE.GRP", true, {Banner(), Stripes()}},
      {"GLASS.GRP", false, {Glass(), Badge()}},
  };
}

builder::Bytes EncodeSample(const SampleArchive& sample) {
  return sample.concatenated ? builder::BuildConcatenatedArchive(sample.images)
                             : builder::BuildTableArchive(sample.images);
}

}  // namespace pallimor::samples
