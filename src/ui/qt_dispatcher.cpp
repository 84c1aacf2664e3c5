/*
 * Queues even when called on the context's own thread, so a task never runs inside Post.
 */
#include "ui/qt_dispatcher.h"

#include <QMetaObject>
#include <utility>

namespace pallimor::ui {

void QtDispatcher::Post(std::function<void()> task) {
  QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
}

}  // namespace pallimor::ui
