#pragma once
// The 640 x 480 preview surface: 3 bytes blue, green, red per pixel, rows top
// down, 1,920 bytes per row, in a block made once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace pallimor {

inline constexpr int kCanvasWidth = 640;
inline constexpr int kCanvasHeight = 480;
inline constexpr std::size_t kCanvasStride = 1920;
inline constexpr std::size_t kCanvasBytes = kCanvasStride * kCanvasHeight;  // 921,600
inline constexpr std::size_t kCanvasBlockSize = 925'696;

class PreviewCanvas {
 public:
  // A black canvas, or nullptr when the memory cannot be had.
  static std::unique_ptr<PreviewCanvas> Create();

  std::span<std::uint8_t, kCanvasBytes> pixels() { return std::span<std::uint8_t, kCanvasBytes>(block_.get(), kCanvasBytes); }
  std::span<const std::uint8_t, kCanvasBytes> pixels() const { return std::span<const std::uint8_t, kCanvasBytes>(block_.get(), kCanvasBytes); }
  void Clear();

 private:
  PreviewCanvas() = default;
  std::unique_ptr<std::uint8_t[]> block_;
};

}  // namespace pallimor
