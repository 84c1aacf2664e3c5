# Fails when a source file of the given layers includes a system header or
# tests which system it is built for, and names each such line: what differs
# between the systems belongs in src/platform, behind headers of its own, so
# that the layers above it build unchanged on either system.
#
#   cmake -DSOURCE_ROOT=<src folder> -DLAYERS=<a;b;...> -P check_system_headers.cmake
#
# The C and C++ standard headers are welcome, save <cerrno>, <csignal> and
# <filesystem>: errno values are the platform layer's to name
# (platform/system_error.h), signals its to take, and std::filesystem would
# read our UTF-8 paths in the ANSI code page on Windows. The X11 headers are
# not system calls: the desktop program's X11 side includes them.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_ROOT OR NOT LAYERS)
  message(FATAL_ERROR "usage: cmake -DSOURCE_ROOT=<src> -DLAYERS=<layer;...> -P check_system_headers.cmake")
endif()
file(REAL_PATH "${SOURCE_ROOT}" SOURCE_ROOT)

set(posix_headers
  "unistd|fcntl|dirent|signal|pthread|poll|termios|pwd|grp|spawn|sched|semaphore|dlfcn|syslog|errno|glob|ftw|fnmatch|libgen|utime|mqueue|aio")
set(windows_headers
  "windows|winbase|winnt|windef|winerror|winuser|winsock2|ws2tcpip|shellapi|shlobj|io|direct|process|conio|tchar")
set(forbidden_header
  "^((${posix_headers})\\.h|(${windows_headers})\\.h|sys/.*|linux/.*|asm/.*|netinet/.*|arpa/.*|cerrno|csignal|filesystem)$")
set(system_test "(_WIN32|_WIN64|__MINGW32__|__MINGW64__|__CYGWIN__|__linux__|__unix__|__APPLE__)")

set(offences "")
set(files_seen 0)
foreach(layer IN LISTS LAYERS)
  if(NOT IS_DIRECTORY "${SOURCE_ROOT}/${layer}")
    message(FATAL_ERROR "no folder ${SOURCE_ROOT}/${layer}: the check would pass over nothing")
  endif()
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_ROOT}" "${SOURCE_ROOT}/${layer}/*.h" "${SOURCE_ROOT}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    math(EXPR files_seen "${files_seen} + 1")
    file(STRINGS "${SOURCE_ROOT}/${source}" lines REGEX "^[ \t]*#")
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        set(header "${CMAKE_MATCH_1}")
        string(TOLOWER "${header}" lower_header)
        if(lower_header MATCHES "${forbidden_header}")
          list(APPEND offences "src/${source}: #include <${header}>")
        endif()
      elseif(line MATCHES "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif)([ \t]|[ \t].*[^A-Za-z0-9_])${system_test}([^A-Za-z0-9_]|$)")
        list(APPEND offences "src/${source}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(files_seen EQUAL 0)
  message(FATAL_ERROR "no source files under ${LAYERS}: the check would pass over nothing")
endif()
if(offences)
  list(JOIN offences "\n  " listed)
  message(FATAL_ERROR "system headers or tests of the system outside src/platform (move them "
                      "behind a header there):\n  ${listed}")
endif()
list(JOIN LAYERS ", " layer_names)
message(STATUS "${files_seen} files of ${layer_names} include no system header and test for no system")
