#pragma once
// The 640 x 480 preview surface: 3 bytes blue, green, red per pixel, rows top
// down, 1,920 bytes per row, in a block made once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "archive/limits.h"

namespace pallimor {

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
