#pragma once
// Another X client may destroy the main window (xdotool windowclose, a tool
// that tidies up windows): the program then ends as if the window had been
// closed, instead of running on with no window. The X server tells every
// client that watches a window's structure, as Qt does for its own windows,
// when the window is destroyed; on other platforms nothing happens here.

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

namespace pallimor::ui {

class WindowDestroyedWatch final : public QAbstractNativeEventFilter {
 public:
  // Closes `window` (posted, in its own event loop) once its X window is
  // destroyed. Installed on the application for its lifetime.
  explicit WindowDestroyedWatch(QWidget& window);
  ~WindowDestroyedWatch() override;
  WindowDestroyedWatch(const WindowDestroyedWatch&) = delete;
  WindowDestroyedWatch& operator=(const WindowDestroyedWatch&) = delete;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  QPointer<QWidget> window_;
};

}  // namespace pallimor::ui
