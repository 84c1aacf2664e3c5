/*
 * Brings two wake-up routes, a notifier on a descriptor and a queued call from the request
 * callback, together in ReadSignal, so onSignal has one caller.
 */
#include "ui/termination_signals.h"

#include <QMetaObject>
#include <QSocketNotifier>

namespace pallimor::ui {

TerminationSignals::TerminationSignals(std::function<void()> onSignal)
    : onSignal_(std::move(onSignal)), requests_([this] {
        QMetaObject::invokeMethod(
            &receiver_, [this] { ReadSignal(); }, Qt::QueuedConnection);
      }) {
  // Without a descriptor the callback above is the only route.
  if (requests_.readyDescriptor() < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(requests_.readyDescriptor(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { ReadSignal(); });
}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::ReadSignal() {
  // A wake-up that finds no request to take is ignored.
  if (requests_.Take() && onSignal_) onSignal_();
}

}  // namespace pallimor::ui
