#include <windows.h>

#include "platform/console.h"

namespace pallimor::platform {

bool ErrorStreamIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

ConsoleSetup::ConsoleSetup() {
  const UINT codePage = ::GetConsoleOutputCP();  // 0 without a console
  if (codePage != 0 && codePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8) != 0) outputCodePage_ = codePage;
  HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(error, &mode) == 0) return;  // no console: nothing draws on it
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return;
  // Consoles before Windows 10 refuse the mode: the line is then cleared
  // with spaces instead.
  modeChanged_ = ::SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  clearsLines_ = modeChanged_;
  errorMode_ = mode;
}

ConsoleSetup::~ConsoleSetup() {
  if (modeChanged_) ::SetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), errorMode_);
  if (outputCodePage_ != 0) ::SetConsoleOutputCP(outputCodePage_);
}

}  // namespace pallimor::platform
