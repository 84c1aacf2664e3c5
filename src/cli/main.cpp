// grpconv: converts GRP image archives into BMP files from the command line.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "cli/grpconv.h"
#include "cli/interrupt_watcher.h"

int main(int argc, char** argv) {
  // Under a file-size limit a write then fails and is reported for its file,
  // instead of the signal ending the program.
  signal(SIGXFSZ, SIG_IGN);
  try {
    const pallimor::cli::InterruptWatcher interrupts;
    return pallimor::cli::RunGrpconv(argc, argv, {stdout, stderr, isatty(STDERR_FILENO) == 1}, interrupts.token());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "grpconv: %s\n", error.what());
    return 1;
  }
}
