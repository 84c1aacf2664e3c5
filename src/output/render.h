#pragma once
// The image sink of a conversion run: draws each image into the preview
// canvas (clipped to 640 x 480), composites it over the background colour
// when asked, has the preview refreshed, and saves it unless the job only
// views.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string_view>

#include "archive/conversion.h"
#include "archive/palette.h"
#include "archive/problem.h"
#include "output/background.h"
#include "output/canvas.h"
#include "output/image_saver.h"

namespace pallimor {

class PreviewRefresh {
 public:
  virtual ~PreviewRefresh() = default;
  // Shows the canvas now; returns when it has been shown.
  virtual void RefreshPreview() = 0;
};

// True when the image must be composited: the option is on and some palette
// entry has an alpha from 1 to 126.
bool ChoosesCompositing(bool useBackground, const Palette& palette);

// In place in the image buffer, last pixel first: index n becomes blue,
// green, red at 3n, each (a * colour + (127 - a) * background) / 127, with a
// the entry's alpha (128 and above count as 127). The caller has checked
// that 3 * pixelCount fits the buffer.
void CompositeOverBackground(std::span<std::uint8_t> buffer, std::size_t pixelCount, const Palette& palette,
                             Rgb background);

struct RenderTargets {
  PreviewCanvas* canvas = nullptr;    // null: no preview is drawn (grpconv)
  PreviewRefresh* refresh = nullptr;  // null: nobody to tell
  ImageSaver* writer = nullptr;       // null: view only, nothing is written
};

class ImageRenderer final : public ImageSink {
 public:
  ImageRenderer(const BackgroundOptions& options, RenderTargets targets, ProblemReceiver& problems,
                std::stop_token stop = {});

  // Reads the options once, draws the canvas, refreshes, then writes the
  // file (unless view only or stopped). An image to composite whose 24-bit
  // form does not fit the image buffer is skipped with kCompositeTooLarge:
  // the canvas keeps the previous image and nothing is written.
  void RenderImage(DecodedImage& image, std::string_view baseName, int imageNumber) override;

 private:
  void DrawIndexed(const DecodedImage& image);
  void DrawComposited(const DecodedImage& image);

  const BackgroundOptions& options_;
  RenderTargets targets_;
  ProblemReceiver& problems_;
  std::stop_token stop_;
};

}  // namespace pallimor
