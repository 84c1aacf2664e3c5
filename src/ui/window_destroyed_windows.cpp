#include "ui/window_destroyed.h"

// Windows: only the window's own thread can destroy it, so nothing from
// outside needs watching; closing it (from Explorer's taskbar, Alt-F4, the
// end of the session) reaches the program as Qt's close event.

namespace pallimor::ui {

WindowDestroyedWatch::WindowDestroyedWatch(QWidget& window) : window_(&window) {}

WindowDestroyedWatch::~WindowDestroyedWatch() = default;

bool WindowDestroyedWatch::nativeEventFilter(const QByteArray&, void*, qintptr*) { return false; }

}  // namespace pallimor::ui
