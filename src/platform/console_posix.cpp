/*
 * Asks isatty about the error stream and changes no terminal state, so clearsLines_ keeps its
 * default of true.
 */
#include <unistd.h>

#include "platform/console.h"

namespace pallimor::platform {

bool ErrorStreamIsTerminal() { return isatty(STDERR_FILENO) == 1; }

ConsoleSetup::ConsoleSetup() = default;
ConsoleSetup::~ConsoleSetup() = default;

}  // namespace pallimor::platform
