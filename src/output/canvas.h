#pragma once
// The 640 x 480 preview surface: 3 bytes blue, green, red per pixel, rows top
// down, 1,920 bytes per row, in a block made once.
//
// The canvas knows the top-left area outside which it is all black (its
// extent), so that an image is drawn after clearing only what the previous
// one covered beyond it, and the preview converts only that area.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace pallimor {

inline constexpr int kCanvasWidth = 640;
inline constexpr int kCanvasHeight = 480;
inline constexpr std::size_t kCanvasStride = 3 * kCanvasWidth;               // 1,920
inline constexpr std::size_t kCanvasBytes = kCanvasStride * kCanvasHeight;  // 921,600
inline constexpr std::size_t kCanvasBlockSize = 925'696;
static_assert(kCanvasBytes <= kCanvasBlockSize);

// A top-left area of the canvas, in pixels.
struct CanvasArea {
  std::size_t columns = 0;
  std::size_t rows = 0;
};

class PreviewCanvas {
 public:
  // A black canvas, or nullptr when the memory cannot be had.
  static std::unique_ptr<PreviewCanvas> Create();

  // Writable pixels for anyone: since they may be written anywhere, the
  // extent becomes the whole canvas.
  std::span<std::uint8_t, kCanvasBytes> pixels() {
    extent_ = {kCanvasWidth, kCanvasHeight};
    return std::span<std::uint8_t, kCanvasBytes>(block_.get(), kCanvasBytes);
  }
  std::span<const std::uint8_t, kCanvasBytes> pixels() const { return std::span<const std::uint8_t, kCanvasBytes>(block_.get(), kCanvasBytes); }

  // Makes everything outside `area` black, clearing only what the extent
  // covered beyond it, and returns the first pixel: the caller then writes
  // every pixel of `area` (clipped to the canvas), which becomes the extent.
  std::uint8_t* PrepareArea(CanvasArea area);
  // Everything outside this area is black.
  CanvasArea extent() const { return extent_; }
  void Clear();

 private:
  PreviewCanvas() = default;
  std::unique_ptr<std::uint8_t[]> block_;
  CanvasArea extent_;
};

}  // namespace pallimor
