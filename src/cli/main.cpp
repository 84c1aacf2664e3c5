// grpconv: converts GRP image archives into BMP or PNG files, describes
// them, and unpacks and packs them, from the command line.

#include <cstdio>
#include <exception>

#include "cli/exit_status.h"
#include "cli/grpconv.h"
#include "cli/interrupt_watcher.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/interrupts.h"

namespace {

// Before anything else of the program runs: an interrupt that comes this
// early waits for the watcher instead of ending the program.
__attribute__((constructor)) void HoldInterruptsAtOnce() { pallimor::cli::InterruptWatcher::HoldRequests(); }

}  // namespace

int main(int argc, char** argv) {
  // Under a file-size limit a write then fails and is reported for its file,
  // instead of the signal ending the program. A closed output or error stream
  // (grpconv ... | head -1) makes writes there fail quietly; the conversion
  // goes on and its exit status stays its own.
  pallimor::platform::IgnoreWriteSignals();
  try {
    const pallimor::platform::ConsoleSetup console;
    const pallimor::platform::Utf8Arguments arguments(argc, argv);
    const pallimor::cli::InterruptWatcher interrupts;
    if (!interrupts.watching()) std::fputs("grpconv: warning: a stop signal will end the run at once\n", stderr);
    const pallimor::cli::Streams streams{stdout, stderr, pallimor::platform::ErrorStreamIsTerminal(), console.clearsLines()};
    const int status = pallimor::cli::RunGrpconv(arguments.count(), arguments.values(), streams, interrupts.token());
    return status == pallimor::cli::kExitInterrupted ? interrupts.StoppedStatus() : status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "grpconv: %s\n", error.what());
    return pallimor::cli::kExitFailure;
  }
}
