#pragma once
// Waiting for the window manager: a window that has just been shown is
// mapped and placed some time later, and until then Qt takes it to stand at
// the screen's top-left corner. Boxes placed against the main window before
// that would open there.

class QWidget;

namespace pallimor::ui {

// Runs the event loop until `window`, shown before, is on the screen at the
// place the window manager gave it, closed, or `limitMs` have passed (a
// window manager that never maps it must not keep the program).
void WaitUntilPlaced(QWidget& window, int limitMs = 3000);

}  // namespace pallimor::ui
