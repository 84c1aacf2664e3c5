#pragma once
// Running the real grpconv binary from the tests: on pipes, or with its
// output on a pseudo-terminal.

#include <sys/types.h>

#include <string>
#include <vector>

namespace pallimor::testkit {

struct ToolRun {
  int exitCode = -1;  // -1 when it did not end by itself
  std::string out;
  std::string err;
};

// Runs grpconv with `args` in `workingFolder` (empty: this process's).
ToolRun RunGrpconv(const std::vector<std::string>& args, const std::string& workingFolder = "");

// Starts grpconv with its output thrown away; WaitFor() collects it.
pid_t StartGrpconv(const std::vector<std::string>& args);
int WaitFor(pid_t child);

// Runs grpconv with its standard streams on a pseudo-terminal and returns
// everything it wrote there.
ToolRun RunGrpconvOnTerminal(const std::vector<std::string>& args);

}  // namespace pallimor::testkit
