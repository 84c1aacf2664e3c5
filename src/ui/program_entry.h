#pragma once
// The desktop program from start to end: the working blocks, the list from
// the arguments, the main window, the arguments' archives converted at once,
// the event loop, and every worker stopped before the blocks are freed.

namespace pallimor::ui {

// The exit code: 0 after a normal close, 1 when the program cannot start.
int RunProgram(int argc, char** argv);

}  // namespace pallimor::ui
