#include "output/canvas.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/buffers.h"

namespace pallimor {

std::unique_ptr<PreviewCanvas> PreviewCanvas::Create() {
  std::unique_ptr<PreviewCanvas> canvas(new (std::nothrow) PreviewCanvas());
  if (!canvas) return nullptr;
  canvas->block_ = MakeZeroedBlock(kCanvasBlockSize);  // black
  if (!canvas->block_) return nullptr;
  return canvas;
}

std::uint8_t* PreviewCanvas::PrepareArea(CanvasArea area) {
  area.columns = std::min<std::size_t>(area.columns, kCanvasWidth);
  area.rows = std::min<std::size_t>(area.rows, kCanvasHeight);
  std::uint8_t* pixels = block_.get();
  if (extent_.columns > area.columns) {
    // The old image's right part, on the rows both cover.
    const std::size_t rows = std::min(area.rows, extent_.rows);
    for (std::size_t y = 0; y < rows; ++y) {
      std::memset(pixels + y * kCanvasStride + 3 * area.columns, 0, 3 * (extent_.columns - area.columns));
    }
  }
  if (extent_.rows > area.rows) {
    // The old image's rows below the new one: their first part, or whole
    // rows in one fill when the old image was as wide as the canvas.
    if (extent_.columns == kCanvasWidth) {
      std::memset(pixels + area.rows * kCanvasStride, 0, (extent_.rows - area.rows) * kCanvasStride);
    } else {
      for (std::size_t y = area.rows; y < extent_.rows; ++y) std::memset(pixels + y * kCanvasStride, 0, 3 * extent_.columns);
    }
  }
  extent_ = area;
  return pixels;
}

void PreviewCanvas::Clear() {
  std::memset(block_.get(), 0, kCanvasBytes);
  extent_ = {};
}

}  // namespace pallimor
