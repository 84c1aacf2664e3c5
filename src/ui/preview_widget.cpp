#include "ui/preview_widget.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

namespace pallimor::ui {

namespace {

void PutLittleEndian(std::span<std::uint8_t> out, std::size_t offset, std::uint32_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

PreviewWidget::PreviewWidget(ProgramState& state, QWidget* parent)
    : QWidget(parent),
      canvas_(*state.canvas),
      info_(std::span<std::uint8_t, kBitmapInfoBlockSize>(state.bitmapInfo.get(), kBitmapInfoBlockSize)) {
  setFixedSize(kCanvasWidth, kCanvasHeight);
  setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted from the surface
}

void PreviewWidget::InitPreview() {
  CreatePreviewBitmap(kCanvasWidth, kCanvasHeight);
  surface_.fill(Qt::black);
  auto pixels = canvas_.pixels();
  for (int y = 0; y < kCanvasHeight; ++y) {
    std::memcpy(pixels.data() + static_cast<std::size_t>(y) * kCanvasStride, surface_.constScanLine(y), kCanvasStride);
  }
}

void PreviewWidget::CreatePreviewBitmap(int width, int height) {
  WriteInfoHeader(width, height);
  surface_ = QImage(width, height, QImage::Format_BGR888);
}

// The header of a 24-bit surface stored top down: size 40, the width, the
// height negated, one plane, 24 bits, no compression and the image size.
void PreviewWidget::WriteInfoHeader(int width, int height) {
  std::fill(info_.begin(), info_.end(), std::uint8_t{0});
  PutLittleEndian(info_, 0, 40, 4);
  PutLittleEndian(info_, 4, static_cast<std::uint32_t>(width), 4);
  PutLittleEndian(info_, 8, static_cast<std::uint32_t>(-height), 4);
  PutLittleEndian(info_, 12, 1, 2);
  PutLittleEndian(info_, 14, 24, 2);
  PutLittleEndian(info_, 20, static_cast<std::uint32_t>(width * height * 3), 4);
}

void PreviewWidget::RefreshPreview() {
  const auto pixels = canvas_.pixels();
  const int rows = std::min(surface_.height(), kCanvasHeight);
  const auto rowBytes = static_cast<std::size_t>(std::min(surface_.width(), kCanvasWidth)) * 3;
  for (int y = 0; y < rows; ++y) {
    std::memcpy(surface_.scanLine(y), pixels.data() + static_cast<std::size_t>(y) * kCanvasStride, rowBytes);
  }
  update();
}

void PreviewWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), surface_);
}

}  // namespace pallimor::ui
