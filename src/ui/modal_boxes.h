#pragma once
// Closing the program while a modal box is open (a warning the worker waits
// behind, a file dialog, the options box): every open modal box is rejected,
// so each nested event loop returns and nothing is left waiting for the user.

namespace pallimor::ui {

void RejectModalBoxes();

}  // namespace pallimor::ui
