#pragma once
// The few questions grpconv asks of paths a person gave, and the folders it
// makes for them: what a path names, making a folder (or every missing
// folder of a path). Paths are UTF-8; links in them are followed unless said
// otherwise, as for any path a person gives.

#include <cstdint>
#include <string>
#include <string_view>

namespace pallimor::platform {

enum class PathType : std::uint8_t { kMissing, kFolder, kOther };

// What `path` (NUL ended) names, links followed, into `type`: 0, with
// kMissing when nothing is there (nor below it: a file stands where a folder
// of the path belongs); else the system's error of the look-up, `type` then
// kOther.
int StatusOf(const char* path, PathType& type);

// What a file that is written over must be: missing, or a regular file. A
// device, FIFO or socket at an output's name is refused, never replaced.
enum class FileKind : std::uint8_t { kMissing, kRegular, kFolder, kSpecial };

// What `path` (NUL ended) names, links followed: 0 and its kind (kMissing
// as for StatusOf), else the system's error of the look-up.
int KindOf(const char* path, FileKind& kind);

// Whether the folders `a` and `b` (NUL ended, links followed) are one and the
// same folder, however each is spelt: 0 and the answer, else the system's
// error of the look-up of either.
int SameFolder(const char* a, const char* b, bool& same);

// The absolute form of `path` with "." and ".." resolved (on POSIX links too,
// so that the last name is the folder's real name): 0, else the system's
// error.
int FullPathOf(const char* path, std::string& full);

// Makes the folder `path` (NUL ended; its parent must exist), or takes an
// existing folder of that name. 0, kNotFolder when a link or any other file
// stands there (nothing is written through a link), else the system's error
// (kInvalidName on Windows for a device name such as "CON").
int MakeFolder(const char* path);

// Makes `path` and every missing folder above it; links on the way are
// followed. 0 when it stands as a folder afterwards, kNotFolder when a file
// is in the way, else the system's error.
int MakeFolders(std::string_view path);

// The separator the program joins names with, as messages show paths:
// '/', on Windows '\' (where '/' is taken as well).
#if defined(_WIN32)
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// Whether the file system takes names that differ only in letter case for
// one name, as Windows's do (a-z and A-Z at least); Linux's do not.
#if defined(_WIN32)
inline constexpr bool kNamesIgnoreCase = true;
#else
inline constexpr bool kNamesIgnoreCase = false;
#endif

// Whether `c` separates the names of a path: '/', and on Windows also '\'.
constexpr bool IsSeparator(char c) {
#if defined(_WIN32)
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

namespace detail {
// Makes the one folder `path`: 0, kAlreadyExists when something has that
// name, else the system's error. For MakeFolders.
int CreateFolder(const char* path);
}  // namespace detail

// The folder above the last name of `path`, as a person would write it:
// "a/b" for "a/b/c" and for "a/b/" (whose last name is empty), "/" for
// "/a", empty for "a"; on Windows "C:\" for "C:\a" and "C:" for "C:a".
std::string_view ParentOf(std::string_view path);

}  // namespace pallimor::platform
