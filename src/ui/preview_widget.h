#pragma once
// The main window's client area: a 640 x 480 surface that shows the preview
// canvas. The canvas is copied into the surface only when the worker asks for
// a refresh and waits for it, so the copy never races the worker's drawing;
// painting uses the surface, never the canvas. The surface is in the format
// Qt paints without converting, and a refresh converts and repaints only the
// area the canvas or the surface may have non-black in.

#include <QImage>
#include <QWidget>

#include "jobs/program_state.h"

namespace pallimor::ui {

class PreviewWidget final : public QWidget {
  Q_OBJECT

 public:
  PreviewWidget(ProgramState& state, QWidget* parent);

  // Makes the 640 x 480 surface, paints it black and copies it into the canvas.
  void InitPreview();
  // Copies the canvas into the surface and repaints.
  void RefreshPreview();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PreviewCanvas& canvas_;
  QImage surface_;
  CanvasArea shown_;  // outside it the surface is black
};

}  // namespace pallimor::ui
