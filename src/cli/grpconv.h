#pragma once
// grpconv as a library: everything main() does but the signal handling, so
// that the tests can run it in-process.

#include <cstdio>
#include <stop_token>

namespace pallimor::cli {

struct Streams {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool errIsTerminal = false;  // draws the progress bar unless -q
  bool errClearsLines = true;  // the terminal takes "\033[K" (platform::ConsoleSetup)
};

// The exit status, one of cli/exit_status.h: kExitInterrupted when stopped,
// which main turns into 128 + the number of the signal that stopped it.
int RunGrpconv(int argc, const char* const* argv, Streams streams, std::stop_token stop = {});

}  // namespace pallimor::cli
