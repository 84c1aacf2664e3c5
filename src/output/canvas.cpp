#include "output/canvas.h"

#include "archive/buffers.h"

#include <cstring>
#include <new>

namespace pallimor {

std::unique_ptr<PreviewCanvas> PreviewCanvas::Create() {
  std::unique_ptr<PreviewCanvas> canvas(new (std::nothrow) PreviewCanvas());
  if (!canvas) return nullptr;
  canvas->block_ = MakeZeroedBlock(kCanvasBlockSize);  // black
  if (!canvas->block_) return nullptr;
  return canvas;
}

void PreviewCanvas::Clear() { std::memset(block_.get(), 0, kCanvasBytes); }

}  // namespace pallimor
