/*
 * Runs the binary named by PALLIMOR_GRPCONV and gives back how it ended and what it wrote.
 * RunGrpconv and StartGrpconv both go through Spawn: the first waits and then reads the output
 * back from scratch files, while the second returns at once and leaves the child for WaitFor to
 * collect. RunGrpconvOnTerminal forks onto a pseudo-terminal instead, where the output has to be
 * read before the wait.
 */
#include "tool_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

extern char** environ;

namespace pallimor::testkit {

namespace {

// The pointers borrow the strings in `args`, which must outlive the result; the closing null marks
// the end for exec.
std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(PALLIMOR_GRPCONV));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

std::string ReadAll(int fd) {
  std::string text;
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t got = read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;  // a terminal's master side ends with EIO
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

int ScratchFile() {
  std::string pattern = ::testing::TempDir() + "grpconv-output-XXXXXX";
  const int fd = mkstemp(pattern.data());
  // Unlinked at once: the storage lives until the last descriptor closes, so no name is left to
  // clean up.
  if (fd >= 0) unlink(pattern.c_str());
  return fd;
}

pid_t Spawn(const std::vector<std::string>& args, int out, int err, const std::string& workingFolder,
            const sigset_t* blocked = nullptr) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (blocked != nullptr) {
    posix_spawnattr_setsigmask(&attributes, blocked);
    // Without this flag the mask is ignored and the child inherits the caller's.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  pid_t child = -1;
  const std::vector<char*> argv = Argv(args);
  if (posix_spawn(&child, PALLIMOR_GRPCONV, &actions, &attributes, argv.data(), environ) != 0) child = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return child;
}

}  // namespace

// A child ended by SIGTERM (15) gives 143; a failed wait gives -1.
int WaitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ToolRun RunGrpconv(const std::vector<std::string>& args, const std::string& workingFolder) {
  ToolRun run;
  const int out = ScratchFile();
  const int err = ScratchFile();
  const pid_t child = Spawn(args, out, err, workingFolder);
  if (child < 0) {
    ADD_FAILURE() << "cannot start " << PALLIMOR_GRPCONV;
  } else {
    // Waiting before reading works because a file, unlike a full pipe, does not block its writer
    // until someone reads.
    run.exitCode = WaitFor(child);
    // The child wrote through duplicates that share these offsets, so both now stand at the end of
    // the output.
    lseek(out, 0, SEEK_SET);
    lseek(err, 0, SEEK_SET);
    run.out = ReadAll(out);
    run.err = ReadAll(err);
  }
  close(out);
  close(err);
  return run;
}

pid_t StartGrpconv(const std::vector<std::string>& args, StartOptions options) {
  // Closed on exec, while the copies dup2 makes as 1 and 2 lack the flag and stay open.
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t child = Spawn(args, options.out < 0 ? null : options.out, options.err < 0 ? null : options.err, "",
                            options.blocked);
  close(null);
  return child;
}

ToolRun RunGrpconvOnTerminal(const std::vector<std::string>& args) {
  ToolRun run;
  int master = -1;
  const std::vector<char*> argv = Argv(args);
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return run;
  }
  if (child == 0) {
    execv(PALLIMOR_GRPCONV, argv.data());
    // _exit skips the exit handlers and unflushed stream buffers copied from the test process.
    _exit(127);
  }
  // A child that fills the terminal's buffer blocks until this side reads, so waiting first could
  // hang.
  run.err = ReadAll(master);  // both streams share the terminal
  close(master);
  run.exitCode = WaitFor(child);
  return run;
}

}  // namespace pallimor::testkit
