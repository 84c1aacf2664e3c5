/*
 * Turns the X server's notice that a window is gone into an ordinary close of the widget. The
 * constructor joins the application's native event stream, the filter picks out the destroy event
 * of its own window, and a queued call closes the widget afterwards.
 */
#include "ui/window_destroyed.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QMetaObject>

namespace pallimor::ui {

WindowDestroyedWatch::WindowDestroyedWatch(QWidget& window) : window_(&window) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowDestroyedWatch::~WindowDestroyedWatch() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WindowDestroyedWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t" || window_.isNull()) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) return false;
  const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
  // internalWinId(): the window's id without making one.
  if (window_->internalWinId() == 0 || destroyed->window != static_cast<xcb_window_t>(window_->internalWinId())) {
    return false;
  }
  // After this event, not inside Qt's handling of it.
  QMetaObject::invokeMethod(window_.data(), [window = window_] {
    // The guarded pointer is checked again, since the widget may be deleted or hidden before the
    // queued call runs.
    if (window && window->isVisible()) window->close();
  }, Qt::QueuedConnection);
  return false;
}

}  // namespace pallimor::ui
