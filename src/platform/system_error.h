#pragma once
// A system error as the running system gives it: an errno value on POSIX, a
// GetLastError() code on Windows (0 means none). Every layer carries it as
// an int and shows it only through ErrorText(), so a reason reads in the
// system's own words; the conditions this program names itself are the
// constants below, in the same system's codes.

#include <span>
#include <string_view>

#if defined(_WIN32)
#include <winerror.h>
#else
#include <cerrno>
#endif

namespace pallimor::platform {

#if defined(_WIN32)
inline constexpr int kNoSuchFile = ERROR_FILE_NOT_FOUND;
inline constexpr int kNoSuchFolder = ERROR_PATH_NOT_FOUND;  // a folder of the path is missing
inline constexpr int kAlreadyExists = ERROR_ALREADY_EXISTS;
inline constexpr int kIsFolder = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED: a folder where a file was wanted
inline constexpr int kNotFolder = ERROR_DIRECTORY;               // a file where a folder was wanted
inline constexpr int kNotRegularFile = ERROR_NOT_SUPPORTED;      // a device, a pipe
inline constexpr int kLinkInTheWay = 681;  // ERROR_STOPPED_ON_SYMLINK: a link or junction, never followed
inline constexpr int kInvalidName = ERROR_INVALID_NAME;
inline constexpr int kInvalidArgument = ERROR_INVALID_PARAMETER;
inline constexpr int kNameTooLong = ERROR_FILENAME_EXCED_RANGE;
inline constexpr int kNoMemory = ERROR_NOT_ENOUGH_MEMORY;
inline constexpr int kNoSpace = ERROR_DISK_FULL;
inline constexpr int kClosed = ERROR_INVALID_HANDLE;
#else
inline constexpr int kNoSuchFile = ENOENT;
inline constexpr int kNoSuchFolder = ENOENT;
inline constexpr int kAlreadyExists = EEXIST;
inline constexpr int kIsFolder = EISDIR;
inline constexpr int kNotFolder = ENOTDIR;
inline constexpr int kNotRegularFile = ENOTSUP;
inline constexpr int kLinkInTheWay = ELOOP;
inline constexpr int kInvalidName = EINVAL;
inline constexpr int kInvalidArgument = EINVAL;
inline constexpr int kNameTooLong = ENAMETOOLONG;
inline constexpr int kNoMemory = ENOMEM;
inline constexpr int kNoSpace = ENOSPC;
inline constexpr int kClosed = EBADF;
#endif

// The error of the system call that just failed on this thread.
int LastError();

// The system's text for `error` in `buffer` (strerror_r on POSIX;
// FormatMessageW in the user's language on Windows, as UTF-8 without the
// closing full stop and line break), safe on any thread. Empty for 0.
std::string_view ErrorText(int error, std::span<char> buffer);

}  // namespace pallimor::platform
