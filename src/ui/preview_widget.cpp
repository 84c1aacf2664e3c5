/*
 * Keeps a converted copy of the canvas in a QImage and paints from that. InitPreview must run
 * before the first RefreshPreview, which writes into the surface it allocates; the refresh then
 * schedules the repaint that paintEvent serves.
 */
#include "ui/preview_widget.h"

#include <QPaintEvent>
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
  surface_ = QImage(kCanvasWidth, kCanvasHeight, QImage::Format_RGB32);
  surface_.fill(Qt::black);
  shown_ = {};
  canvas_.Clear();  // black, as the surface
}

void PreviewWidget::RefreshPreview() {
  const PreviewCanvas& canvas = canvas_;
  const CanvasArea drawn = canvas.extent();
  // Covers the old and the new picture, so what is left of a larger one is overwritten with black:
  // 600 x 200 followed by 300 x 400 copies 600 x 400.
  const int columns = static_cast<int>(std::max(drawn.columns, shown_.columns));
  const int rows = static_cast<int>(std::max(drawn.rows, shown_.rows));
  const std::uint8_t* canvasRow = canvas.pixels().data();
  for (int y = 0; y < rows; ++y, canvasRow += kCanvasStride) {
    // Blue, green, red bytes into 0xffRRGGBB words.
    auto* out = reinterpret_cast<QRgb*>(surface_.scanLine(y));
    for (int x = 0; x < columns; ++x) {
      const std::uint8_t* pixel = canvasRow + 3 * x;
      // Bytes 10, 20, 30 (hex) become 0xff302010.
      out[x] = 0xff000000u | (QRgb{pixel[2]} << 16) | (QRgb{pixel[1]} << 8) | pixel[0];
    }
  }
  shown_ = drawn;
  update(0, 0, columns, rows);
}

void PreviewWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect area = event->rect();
  painter.drawImage(area.topLeft(), surface_, area);
}

}  // namespace pallimor::ui
