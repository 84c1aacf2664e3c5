#include "ui/window_placement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace pallimor::ui {

namespace {

// Ends the loop at the window's first exposure, which the window manager
// allows only once it has placed the window, or when it is hidden.
class ExposureWatcher final : public QObject {
 public:
  ExposureWatcher(QWindow& window, QEventLoop& loop) : window_(window), loop_(loop) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && (event->type() == QEvent::Expose || event->type() == QEvent::Hide) &&
        (window_.isExposed() || !window_.isVisible())) {
      loop_.quit();
    }
    return false;
  }

 private:
  QWindow& window_;
  QEventLoop& loop_;
};

}  // namespace

void WaitUntilPlaced(QWidget& window, int limitMs) {
  QWindow* handle = window.windowHandle();
  if (handle == nullptr || !handle->isVisible() || handle->isExposed()) return;
  QEventLoop loop;
  ExposureWatcher watcher(*handle, loop);
  handle->installEventFilter(&watcher);
  QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
  loop.exec();
  handle->removeEventFilter(&watcher);
  // The placement's configure events came before the exposure; take any
  // still queued with it.
  QCoreApplication::processEvents();
}

}  // namespace pallimor::ui
