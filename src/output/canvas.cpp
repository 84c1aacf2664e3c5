#include "output/canvas.h"

#include <cstring>
#include <new>

namespace pallimor {

std::unique_ptr<PreviewCanvas> PreviewCanvas::Create() {
  std::unique_ptr<PreviewCanvas> canvas(new (std::nothrow) PreviewCanvas());
  if (!canvas) return nullptr;
  // Value-initialised, so the canvas starts black.
  canvas->block_.reset(new (std::nothrow) std::uint8_t[kCanvasBlockSize]());
  if (!canvas->block_) return nullptr;
  return canvas;
}

void PreviewCanvas::Clear() { std::memset(block_.get(), 0, kCanvasBytes); }

}  // namespace pallimor
