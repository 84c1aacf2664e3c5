/*
 * Carries out the tests' system calls on POSIX. Most functions wrap one call and turn its failure
 * into false, an empty optional or -1; only MakeUniqueFolder throws. The functions keep no state
 * between calls, except that SetUmask changes the mask of the whole process, so a test has to put
 * the returned one back. HeldFile owns a descriptor, and its lock, until it is destroyed.
 */
#include "support/system.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace pallimor::testkit {

namespace fs = std::filesystem;

std::string ReasonText(int, const std::string& posixText) { return posixText; }

std::string TemporaryDirectory() {
  const char* tmp = ::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  if (!dir.ends_with('/')) dir += '/';
  return dir;
}

std::string MakeUniqueFolder(const std::string& prefix) {
  // mkdtemp replaces the six X in place, so this string becomes the new folder's path. It makes
  // the folder for its owner alone, hence the chmod after it.
  std::string pattern = prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a scratch folder " + pattern + ": " + ::strerror(errno));
  }
  ::chmod(pattern.c_str(), 0755);
  return pattern;
}

void MakeRemovable(const std::string& folder) {
  std::error_code ignored;
  // The iterator enters a folder only at the next increment, after the chmod in the body, so a
  // folder that was closed to reading can still be walked. Only entries below the given folder are
  // changed, not the folder itself.
  for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // chmod follows links, so without the link test it would change a folder outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0755);
  }
}

std::pair<std::string, int> RunShellCommand(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {"cannot run " + command, -1};
  std::string output;
  std::array<char, 512> chunk{};
  while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr) output += chunk.data();
  const int status = ::pclose(pipe);
  // pclose returns a wait status, not the exit code: a command that exits with 3 has to be
  // unpacked to 3.
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

bool MakeSymlink(const std::string& target, const std::string& link) {
  return ::symlink(target.c_str(), link.c_str()) == 0;
}

bool IsSymlink(const std::string& path) {
  struct stat info {};
  // lstat looks at the link itself; stat would report what it points to.
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool IsRealFolder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRealFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<unsigned> ModeOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  // Drops the file type bits: a regular file of mode 0644 has st_mode 0100644.
  return info.st_mode & 07777;
}

bool SetMode(const std::string& path, unsigned mode) { return ::chmod(path.c_str(), mode) == 0; }

unsigned SetUmask(unsigned mask) { return ::umask(mask); }

bool IsRoot() { return ::geteuid() == 0; }

std::int64_t BytesReadBy(int pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string line; std::getline(io, line);) {
    // The number starts after the six characters of the label, and stoll skips the blank before
    // it.
    if (line.starts_with("rchar:")) return std::stoll(line.substr(6));
  }
  return -1;
}

bool SetOwner(const std::string& path, unsigned user, unsigned group) {
  return ::chown(path.c_str(), user, group) == 0;
}

std::optional<std::pair<unsigned, unsigned>> OwnerOf(const std::string& path) {
  struct stat info {};
  // Follows links, unlike ModeOf, so for a link this is the owner of its target.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::pair<unsigned, unsigned>{info.st_uid, info.st_gid};
}

// The file must exist already; truncate does not make one.
bool MakeSparse(const std::string& path, std::int64_t bytes) { return ::truncate(path.c_str(), bytes) == 0; }

std::optional<int> InChildWithFileSizeLimit(long bytes, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are the same. The limit is set in the child only, so the parent's own
    // writes are unaffected.
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    // _exit leaves without running exit handlers or flushing stdio buffers copied from the parent,
    // which would otherwise be written twice.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    // A signal that interrupts the wait is no failure; the wait starts again.
    if (errno != EINTR) return std::nullopt;
  }
  // An exit status of 3 gives 3; an end by signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

HeldFile::HeldFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  // Kept even when the lock is refused, so that the destructor still closes the descriptor.
  handle_ = fd;
  // LOCK_NB makes a file locked elsewhere fail at once instead of blocking the test.
  held_ = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

HeldFile::~HeldFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace pallimor::testkit
