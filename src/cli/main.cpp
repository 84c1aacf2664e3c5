// grpconv: converts GRP image archives into BMP files from the command line.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "cli/convert_command.h"
#include "cli/grpconv.h"
#include "cli/interrupt_watcher.h"

namespace {

// Before anything else of the program runs: a stop signal that comes this
// early waits, blocked, for the watcher instead of ending the program.
__attribute__((constructor)) void BlockStopSignalsAtOnce() { pallimor::cli::InterruptWatcher::BlockInThisThread(); }

}  // namespace

int main(int argc, char** argv) {
  // Under a file-size limit a write then fails and is reported for its file,
  // instead of the signal ending the program. A closed output or error stream
  // (grpconv ... | head -1) makes writes there fail quietly; the conversion
  // goes on and its exit status stays its own.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  try {
    const pallimor::cli::InterruptWatcher interrupts;
    if (!interrupts.watching()) std::fputs("grpconv: warning: a stop signal will end the run at once\n", stderr);
    const int status =
        pallimor::cli::RunGrpconv(argc, argv, {stdout, stderr, isatty(STDERR_FILENO) == 1}, interrupts.token());
    return status == pallimor::cli::kExitInterrupted ? interrupts.StoppedStatus() : status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "grpconv: %s\n", error.what());
    return 1;
  }
}
