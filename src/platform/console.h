#pragma once
// The console a command-line program writes to: whether its error stream is
// a terminal (where a progress bar may be drawn), and, on Windows, a console
// that takes the program's UTF-8 text as it is.

namespace pallimor::platform {

// The error stream is a terminal: isatty on POSIX; on Windows a console
// (GetConsoleMode succeeds; a pipe or a file does not).
bool ErrorStreamIsTerminal();

// Held by main for the program's run. Windows: the console's output code
// page becomes UTF-8 (SetConsoleOutputCP), so names in any script show as
// they are, and the error stream's console is asked to take terminal
// sequences; both are put back as they were when it goes. POSIX: nothing to
// do, a terminal takes the bytes as they are.
class ConsoleSetup {
 public:
  ConsoleSetup();
  ~ConsoleSetup();
  ConsoleSetup(const ConsoleSetup&) = delete;
  ConsoleSetup& operator=(const ConsoleSetup&) = delete;

  // The error stream understands "\033[K" (clear to the end of the line).
  // Always true on POSIX, where every terminal is taken to; false on a
  // Windows console that takes no terminal sequences.
  bool clearsLines() const { return clearsLines_; }

 private:
  bool clearsLines_ = true;
  // Windows only: clang's warning of unused fields stays quiet on POSIX.
  [[maybe_unused]] unsigned outputCodePage_ = 0;  // Windows: the code page to put back, 0 for none
  [[maybe_unused]] unsigned long errorMode_ = 0;  // Windows: the error console's mode to put back
  [[maybe_unused]] bool modeChanged_ = false;
};

}  // namespace pallimor::platform
