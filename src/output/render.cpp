/*
 * Draws a decoded image into the preview canvas and hands it to the writer, either as palette
 * indices or blended over a background colour. RenderImage makes that choice once per image, and
 * it governs both the drawing path and the depth passed to the writer. Compositing rewrites the
 * image buffer in place from one byte a pixel to three, so it has to come before drawing and
 * writing. A null target skips its own step only.
 */
#include "output/render.h"

#include <algorithm>
#include <cstring>

namespace pallimor {

namespace {

constexpr int kOpaque = 127;

int Opacity(std::uint8_t alpha) { return std::min<int>(alpha, kOpaque); }

std::uint8_t Blend(int opacity, std::uint8_t colour, std::uint8_t background) {
  // The weights add up to 127, so the result stays within 0 to 255. Opacity 64 with colour 200
  // over background 100 gives (12800 + 6300) / 127 = 150, the fraction being dropped.
  return static_cast<std::uint8_t>((opacity * colour + (kOpaque - opacity) * background) / kOpaque);
}

CanvasArea Visible(const DecodedImage& image) {
  return {static_cast<std::size_t>(std::min(image.width, kCanvasWidth)),
          static_cast<std::size_t>(std::min(image.height, kCanvasHeight))};
}

}  // namespace

bool ChoosesCompositing(bool useBackground, const Palette& palette) {
  return useBackground && HasPartialAlpha(palette);
}

void CompositeOverBackground(std::span<std::uint8_t> buffer, std::size_t pixelCount, const Palette& palette,
                             Rgb background) {
  std::uint8_t* pixels = buffer.data();
  // Last pixel first: pixel n's three bytes go to 3n to 3n + 2, never in
  // front of n, so every index they cover has already been read.
  for (std::size_t n = pixelCount; n-- > 0;) {
    // The entry is looked up before anything is stored: for pixel 0 the index and the blue output
    // share the same byte.
    const std::uint8_t* entry = palette.data() + 4 * static_cast<std::size_t>(pixels[n]);
    const int opacity = Opacity(entry[3]);
    std::uint8_t* out = pixels + 3 * n;
    out[0] = Blend(opacity, entry[0], background.blue);
    out[1] = Blend(opacity, entry[1], background.green);
    out[2] = Blend(opacity, entry[2], background.red);
  }
}

ImageRenderer::ImageRenderer(const BackgroundOptions& options, RenderTargets targets, ProblemReceiver& problems,
                             std::stop_token stop)
    : options_(options), targets_(targets), problems_(problems), stop_(std::move(stop)) {}

void ImageRenderer::RenderImage(DecodedImage& image, std::string_view baseName, int imageNumber) {
  // One snapshot per image: an options change made meanwhile applies from
  // the next image, never half way through this one.
  const RenderSettings settings = options_.Snapshot();
  const bool composite = ChoosesCompositing(settings.useBackground, image.palette);
  // CompositeOverBackground does not check the buffer's size itself, so this test must come first.
  // A 100 by 50 image needs 15000 bytes here, against 5000 as indices.
  if (composite && 3 * image.PixelCount() > image.buffer.size()) {
    problems_.Report({Problem::kCompositeTooLarge, imageNumber});
    return;
  }

  if (composite) {
    CompositeOverBackground(image.buffer, image.PixelCount(), image.palette, settings.background);
    DrawComposited(image);
  } else {
    DrawIndexed(image);
  }
  if (targets_.refresh != nullptr) targets_.refresh->RefreshPreview();

  // A stop is looked at only after drawing, so a stopped run still shows this image but starts no
  // file for it.
  if (targets_.writer == nullptr || stop_.stop_requested()) return;
  const WriteResult written =
      targets_.writer->Write(image, baseName, imageNumber, composite ? OutputDepth::kTrueColor : OutputDepth::kIndexed,
                             stop_);
  if (written.problem) problems_.Report(*written.problem);
}

void ImageRenderer::DrawIndexed(const DecodedImage& image) {
  if (targets_.canvas == nullptr) return;
  const CanvasArea area = Visible(image);
  const auto width = static_cast<std::size_t>(image.width);
  std::uint8_t* canvasRow = targets_.canvas->PrepareArea(area);
  for (std::size_t y = 0; y < area.rows; ++y, canvasRow += kCanvasStride) {
    const std::uint8_t* indices = image.buffer.data() + y * width;
    for (std::size_t x = 0; x < area.columns; ++x) {
      // Blue, green, red of the entry; its alpha is not shown.
      std::memcpy(canvasRow + 3 * x, image.palette.data() + 4 * static_cast<std::size_t>(indices[x]), 3);
    }
  }
}

void ImageRenderer::DrawComposited(const DecodedImage& image) {
  if (targets_.canvas == nullptr) return;
  const CanvasArea area = Visible(image);
  std::uint8_t* canvas = targets_.canvas->PrepareArea(area);
  // Source rows are stepped by the image's full width, even where the canvas shows less. An image
  // 800 pixels wide advances 2400 bytes a row while 1920 are copied to a 640 pixel canvas.
  const std::size_t imageStride = 3 * static_cast<std::size_t>(image.width);
  for (std::size_t y = 0; y < area.rows; ++y) {
    std::memcpy(canvas + y * kCanvasStride, image.buffer.data() + y * imageStride, 3 * area.columns);
  }
}

}  // namespace pallimor
