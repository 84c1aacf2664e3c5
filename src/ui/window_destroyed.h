#pragma once
// Another X client may destroy the main window (xdotool windowclose, a tool
// that tidies up windows): the program then ends as if the window had been
// closed, instead of running on with no window. The X server tells every
// client that watches a window's structure, as Qt does for its own windows,
// when the window is destroyed; on other platforms nothing happens here.
//
// This is the desktop program's X11 side: xcb events as Qt hands them over,
// no system call. On Windows only the window's own thread can destroy it,
// so a build there gives this class a body that watches nothing.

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
