#pragma once
// The few things the tests do that POSIX systems and Windows do differently,
// behind one header: system_posix.cpp and system_windows.cpp. Paths are
// UTF-8 on both. The POSIX-only calls (links, modes, owners, locks) have
// Windows forms that fail, so that a test of them builds everywhere and
// skips on Windows with PALLIMOR_POSIX_ONLY before it makes one.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/system_error.h"  // <winerror.h> or <cerrno>

namespace pallimor::testkit {

#ifdef _WIN32
inline constexpr bool kOnWindows = true;
#else
inline constexpr bool kOnWindows = false;
#endif

// The error of a path whose folder is missing, or of an empty path: ENOENT
// on POSIX, ERROR_PATH_NOT_FOUND on Windows (a missing file in a folder
// that is there is platform::kNoSuchFile on both).
#ifdef _WIN32
inline constexpr int kNoSuchPath = ERROR_PATH_NOT_FOUND;
#else
inline constexpr int kNoSuchPath = ENOENT;
#endif

// The reason grpconv gives for a system error: on POSIX `posixText`
// (strerror's words, written out by the test rather than taken from the code
// under test); on Windows the text of `windowsError` (FormatMessageW's, in
// the user's language).
std::string ReasonText(int windowsError, const std::string& posixText);

// In a GoogleTest test: skips it on Windows, naming what it needs.
#define PALLIMOR_POSIX_ONLY(what)       \
  if (!::pallimor::testkit::kOnWindows) { \
  } else                                  \
    GTEST_SKIP() << "needs POSIX " << what << ": not on Windows"

// The temporary directory (TMPDIR or /tmp; Windows: GetTempPathW), ending
// in a separator.
std::string TemporaryDirectory();
// Makes a new folder named `prefix` and random characters, readable by
// every user; throws with the system's reason when it cannot.
std::string MakeUniqueFolder(const std::string& prefix);
// Makes everything below `folder` removable: folders a test made read-only
// writable again (Windows: files' read-only attribute cleared).
void MakeRemovable(const std::string& folder);

// Runs a shell command: what it wrote on standard output, and its exit
// status (-1 when it did not exit).
std::pair<std::string, int> RunShellCommand(const std::string& command);

// POSIX calls; false or none on Windows.
bool MakeSymlink(const std::string& target, const std::string& link);
// The entry itself, not what a link points to.
bool IsSymlink(const std::string& path);
bool IsRealFolder(const std::string& path);
bool IsRealFile(const std::string& path);
std::optional<unsigned> ModeOf(const std::string& path);  // the permission bits, 07777
bool SetMode(const std::string& path, unsigned mode);
unsigned SetUmask(unsigned mask);  // the previous mask
bool IsRoot();
bool SetOwner(const std::string& path, unsigned user, unsigned group);
std::optional<std::pair<unsigned, unsigned>> OwnerOf(const std::string& path);  // user, group
// Makes the file `bytes` long without writing them (a sparse file where the
// file system has them; Windows: FSCTL_SET_SPARSE first). False when it
// cannot.
bool MakeSparse(const std::string& path, std::int64_t bytes);
// How many bytes the process `pid` has read so far (rchar of /proc/PID/io),
// to wait until a run is under way: -1 where the system does not say (no
// /proc, the process gone; Windows).
std::int64_t BytesReadBy(int pid);
// Runs `body` in a forked child whose files may not grow past `bytes`
// (RLIMIT_FSIZE, with SIGXFSZ ignored so that the write fails with EFBIG):
// its exit status (128 + the signal's number when one ended it); 10 when
// the limit could not be set.
std::optional<int> InChildWithFileSizeLimit(long bytes, const std::function<int()>& body);

// A file another process is writing: open and locked, as its writer holds
// it (POSIX: flock; Windows: opened without sharing its deletion). False
// from held() when it could not be opened or locked.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool held() const { return held_; }

 private:
  std::intptr_t handle_ = -1;
  bool held_ = false;
};

}  // namespace pallimor::testkit
