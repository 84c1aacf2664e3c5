#pragma once
// Running the real grpconv binary from the tests: on pipes, or with its
// output on a pseudo-terminal.

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace pallimor::testkit {

struct ToolRun {
  int exitCode = -1;  // 128 + the signal's number when a signal ended it
  std::string out;
  std::string err;
};

// Runs grpconv with `args` in `workingFolder` (empty: this process's).
ToolRun RunGrpconv(const std::vector<std::string>& args, const std::string& workingFolder = "");

// Starts grpconv with its output thrown away, or on the descriptors given,
// and with the signals in `blocked` blocked from its start, as a parent may
// leave them; WaitFor() collects it. -1 when it cannot be started.
struct StartOptions {
  int out = -1;  // -1: /dev/null
  int err = -1;
  const sigset_t* blocked = nullptr;
};
pid_t StartGrpconv(const std::vector<std::string>& args, StartOptions options = {});

// The exit status, or 128 + the signal's number when a signal ended it (as
// a shell reports it).
int WaitFor(pid_t child);

// Runs grpconv with its standard streams on a pseudo-terminal and returns
// everything it wrote there.
ToolRun RunGrpconvOnTerminal(const std::vector<std::string>& args);

}  // namespace pallimor::testkit
