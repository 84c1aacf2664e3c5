#pragma once
// The program's open modal boxes (a warning the worker waits behind, a file
// dialog, the options box and its colour chooser, the about box), as a
// whole.

namespace pallimor::ui {

// Closing the program while a modal box is open: every open modal box is
// rejected, so each nested event loop returns and nothing is left waiting
// for the user.
void RejectModalBoxes();

// A window that has just appeared (a job's progress box) comes on top of
// the others; the open modal boxes are raised over it again, the lowest
// first, so the box the user is answering stays in front.
void RaiseModalBoxes();

}  // namespace pallimor::ui
