/*
 * Runs grpconv as a child process and tells a child that never became grpconv apart from one that
 * ran and failed. Spawn builds its strings and pointer arrays before fork(), so the child has only
 * to redirect, apply the setup and call execve(). A close-on-exec pipe brings back the verdict: a
 * ChildFailure when a step failed, end of file once execve() has succeeded. RunGrpconv collects
 * output in unlinked files, so it can wait first and read afterwards; the terminal run does not
 * use Spawn and has to read first.
 */
#include "support/tool_run.h"

#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "support/scratch_folder.h"

extern char** environ;

namespace pallimor::testkit {

namespace {

// A copy of grpconv that every user can run, made once per test program.
const std::string& SharedCopy() {
  // Has to be initialised before `copy`, whose path is built from it. A failed copy is remembered
  // as an empty string and not tried again.
  static const std::unique_ptr<ScratchFolder> folder = std::make_unique<ScratchFolder>();
  static const std::string copy = [] {
    const std::string path = *folder / "grpconv";
    std::error_code error;
    std::filesystem::copy_file(PALLIMOR_GRPCONV, path, error);
    if (!error) std::filesystem::permissions(path, std::filesystem::perms(0755), error);
    return error ? std::string() : path;
  }();
  return copy;
}

// Reads from the descriptor's current position; a read error ends the text with what has arrived
// so far.
std::string ReadAll(int fd) {
  std::string text;
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;  // a terminal's master side ends with EIO
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

int ScratchDescriptor() {
  const char* tmp = ::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/grpconv-output-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  // The name goes at once while the file lives until its last descriptor closes, so there is
  // nothing to remove later.
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

// What the child reports through its pipe when it cannot become grpconv.
struct ChildFailure {
  // Index into kSteps, whose order must match the numbers given to fail(): 0 is the chdir(), 4
  // serves both RLIMIT_AS and RLIMIT_NPROC.
  int step;
  int error;
};
constexpr const char* kSteps[] = {"change to the working folder", "set the file-size limit", "change the user",
                                  "start grpconv", "set a resource limit"};

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void BecomeGrpconv(const char* program, char* const* argv, char* const* envp, const ChildSetup& setup,
                                int out, int err, int report) {
  const auto fail = [report](int step) {
    // errno is copied here, before write() can change it.
    const ChildFailure failure{step, errno};
    [[maybe_unused]] const ssize_t ignored = ::write(report, &failure, sizeof failure);
    ::_exit(127);
  };
  // dup2() leaves close-on-exec off on the new descriptor, so even StartGrpconv's O_CLOEXEC
  // /dev/null stays open in grpconv. A negative descriptor leaves the stream as inherited.
  if (out >= 0) ::dup2(out, STDOUT_FILENO);
  if (err >= 0) ::dup2(err, STDERR_FILENO);
  // The signal mask survives execve(), so grpconv starts with these signals already blocked.
  if (setup.blocked != nullptr) ::sigprocmask(SIG_SETMASK, setup.blocked, nullptr);
  if (!setup.workingFolder.empty() && ::chdir(setup.workingFolder.c_str()) != 0) fail(0);
  if (setup.fileSizeLimit) {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    const rlimit limit{static_cast<rlim_t>(*setup.fileSizeLimit), static_cast<rlim_t>(*setup.fileSizeLimit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) fail(1);
  }
  const auto limit = [&](int resource, const std::optional<long>& value) {
    if (!value) return;
    const rlimit bound{static_cast<rlim_t>(*value), static_cast<rlim_t>(*value)};
    if (::setrlimit(resource, &bound) != 0) fail(4);
  };
  limit(RLIMIT_AS, setup.addressSpaceLimit);
  limit(RLIMIT_NPROC, setup.threadLimit);
  // Group before user: once setuid() has given up root, setgid() would be refused.
  if (setup.user && (::setgid(*setup.user) != 0 || ::setuid(*setup.user) != 0)) fail(2);
  ::execve(program, argv, envp);
  fail(3);
  ::_exit(127);
}

// Forks the child; on return `notStarted` says why it could not become
// grpconv, and the pid is -1 then.
pid_t Spawn(const std::vector<std::string>& args, const ChildSetup& setup, int out, int err,
            std::string& notStarted) {
  std::string program = PALLIMOR_GRPCONV;
  if (setup.user) {
    program = SharedCopy();
    if (program.empty()) {
      notStarted = "cannot copy grpconv where another user can run it";
      return -1;
    }
  }
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only when `words` is complete; a later insertion could move the strings and
  // leave argv dangling.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = setup.environment;
  std::vector<char*> envp;
  for (char** variable = environ; *variable != nullptr; ++variable) envp.push_back(*variable);
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  int report[2];
  // The parent closes its own write end before reading, or the read below would never see end of
  // file.
  if (::pipe2(report, O_CLOEXEC) != 0) {
    notStarted = std::string("no pipe: ") + ::strerror(errno);
    return -1;
  }
  const pid_t child = ::fork();
  if (child == 0) BecomeGrpconv(program.c_str(), argv.data(), envp.data(), setup, out, err, report[1]);
  ::close(report[1]);
  if (child < 0) {
    notStarted = std::string("cannot fork: ") + ::strerror(errno);
    ::close(report[0]);
    return -1;
  }
  ChildFailure failure{};
  ssize_t got;
  while ((got = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  // No bytes means execve() succeeded. The read blocks until then, so StartGrpconv's caller gets a
  // pid that is already running grpconv.
  if (got == static_cast<ssize_t>(sizeof failure)) {
    notStarted = std::string("cannot ") + kSteps[failure.step] + ": " + ::strerror(failure.error);
    // Collects the child that exited with 127, so that no zombie stays; its status is of no
    // interest.
    WaitFor(child);
    return -1;
  }
  return child;
}

}  // namespace

int WaitFor(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // SIGKILL is signal 9, for example, and gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ToolRun RunGrpconv(const std::vector<std::string>& args, const ChildSetup& setup) {
  ToolRun run;
  const int out = ScratchDescriptor();
  const int err = ScratchDescriptor();
  const pid_t child = Spawn(args, setup, out, err, run.notStarted);
  if (child >= 0) {
    // The child's streams share their file offset with these descriptors, so after the run it
    // stands behind the output and is set back to 0 before reading.
    run.exitCode = WaitFor(child);
    ::lseek(out, 0, SEEK_SET);
    ::lseek(err, 0, SEEK_SET);
    run.out = ReadAll(out);
    run.err = ReadAll(err);
  }
  ::close(out);
  ::close(err);
  return run;
}

pid_t StartGrpconv(const std::vector<std::string>& args, const ChildSetup& setup) {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::string notStarted;
  // The reason for a failed start is dropped here; the caller sees only -1. Descriptors given in
  // `setup` stay open and remain the caller's to close.
  const pid_t child = Spawn(args, setup, setup.out < 0 ? null : setup.out, setup.err < 0 ? null : setup.err,
                            notStarted);
  ::close(null);
  return child;
}

ToolRun RunGrpconvOnTerminal(const std::vector<std::string>& args) {
  ToolRun run;
  std::vector<std::string> words = {PALLIMOR_GRPCONV};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) {
    run.notStarted = std::string("no pseudo-terminal: ") + ::strerror(errno);
    return run;
  }
  if (child == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // Read before waiting: a terminal buffers only a little, and grpconv would block on a full one
  // and never exit.
  run.err = ReadAll(master);  // both streams share the terminal
  ::close(master);
  run.exitCode = WaitFor(child);
  return run;
}

}  // namespace pallimor::testkit
