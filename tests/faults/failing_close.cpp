// Loaded into grpconv with LD_PRELOAD by the fault tests: close() of a
// converter's temporary file (".pallimor-*.tmp") closes it and then reports
// EIO, as a file system does that finds a write error only when the file is
// closed (NFS, a full thin volume). Every other descriptor closes as usual.

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

bool IsTemporary(int fd) {
  char link[64];
  char target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  target[length] = '\0';
  const char* name = strrchr(target, '/');
  const size_t nameLength = name == nullptr ? 0 : strlen(name);
  return nameLength > 15 && strncmp(name, "/.pallimor-", 11) == 0 && strcmp(name + nameLength - 4, ".tmp") == 0;
}

}  // namespace

extern "C" int close(int fd) {
  using Close = int (*)(int);
  static const Close real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
  const bool fail = IsTemporary(fd);
  const int result = real(fd);
  if (fail && result == 0) {
    errno = EIO;
    return -1;
  }
  return result;
}
