#include "ui/preview_widget.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

namespace pallimor::ui {

PreviewWidget::PreviewWidget(ProgramState& state, QWidget* parent)
    : QWidget(parent), canvas_(*state.canvas) {
  setFixedSize(kCanvasWidth, kCanvasHeight);
  setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted from the surface
}

void PreviewWidget::InitPreview() {
  // Three bytes a pixel, blue first, rows top down: the canvas's own layout.
  surface_ = QImage(kCanvasWidth, kCanvasHeight, QImage::Format_BGR888);
  surface_.fill(Qt::black);
  auto pixels = canvas_.pixels();
  for (int y = 0; y < kCanvasHeight; ++y) {
    std::memcpy(pixels.data() + static_cast<std::size_t>(y) * kCanvasStride, surface_.constScanLine(y), kCanvasStride);
  }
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
