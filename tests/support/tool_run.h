#pragma once
// Running the real grpconv binary from the tests: its output collected from
// files or on a pseudo-terminal, with the limits a test sets for it (a
// working folder, a file-size limit, another user, blocked signals).
// tool_run_posix.cpp forks it; tool_run_windows.cpp starts it with
// CreateProcessW and offers only a working folder and the environment (the
// rest is POSIX's, and the tests of it are POSIX-only).

#ifndef _WIN32
#include <signal.h>
#include <sys/types.h>
#endif

#include <optional>
#include <string>
#include <vector>

namespace pallimor::testkit {

struct ToolRun {
  int exitCode = -1;  // 128 + the signal's number when a signal ended it
  std::string out;
  std::string err;
  // Why the child could not become grpconv (it never ran), or empty. The
  // environment's fault, not grpconv's: the test skips with it.
  std::string notStarted;
};

struct ChildSetup {
  std::string workingFolder = {};     // empty: this process's
#ifndef _WIN32
  std::optional<long> fileSizeLimit = {};  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
  std::optional<long> addressSpaceLimit = {};  // RLIMIT_AS in bytes
  // RLIMIT_NPROC: processes and threads of the child's user. Root is not
  // held to it; with `user` set, the limit counts that user's.
  std::optional<long> threadLimit = {};
  // Run as this user (and its group of the same number), from a copy of
  // grpconv in a scratch folder: the build folder may be closed to others.
  std::optional<uid_t> user = {};
  int out = -1;  // for StartGrpconv: where its streams go (-1: /dev/null)
  int err = -1;
  const sigset_t* blocked = nullptr;  // blocked from its start, as a parent may leave them
#endif
  std::vector<std::string> environment = {};  // "NAME=value" added to this process's
#ifdef _WIN32
  // A run still going after this long is ended by the test: exit code -1.
  unsigned longestRunMs = 120'000;
#endif
};

// Runs grpconv with `args` and collects what it wrote.
ToolRun RunGrpconv(const std::vector<std::string>& args, const ChildSetup& setup = {});

#ifndef _WIN32
// Starts grpconv and returns at once; WaitFor() collects it. -1 when it
// cannot be started.
pid_t StartGrpconv(const std::vector<std::string>& args, const ChildSetup& setup = {});

// The exit status, or 128 + the signal's number when a signal ended it (as
// a shell reports it).
int WaitFor(pid_t child);

// Runs grpconv with its standard streams on a pseudo-terminal and returns
// everything it wrote there (in `err`).
ToolRun RunGrpconvOnTerminal(const std::vector<std::string>& args);
#endif

}  // namespace pallimor::testkit
