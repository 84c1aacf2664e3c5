# The header check finds what it is there to find: a planted layer holds one
# of each kind of offence, beside lines it must let through, and the check
# must name exactly the offences; a layer that is not there fails too.
#
#   cmake -DCHECK=<check_system_headers.cmake> -DSCRATCH=<folder> -P check_system_headers_selftest.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/planted/nested")
file(WRITE "${SCRATCH}/planted/calls.cpp" [[
#include "planted/calls.h"
#include <unistd.h>
#  include <sys/stat.h>
#include<cerrno>
#include <Windows.h>
#include "fcntl.h"
#include <filesystem>
#include <cstring>
#include <string_view>
#include <xcb/xcb.h>
#include "platform/system_error.h"
// #include <dirent.h> in a comment is no include
#if defined(_WIN32)
#endif
#ifndef __linux__
#endif
#if PALLIMOR_WIN32_STYLE
#endif
]])
file(WRITE "${SCRATCH}/planted/nested/deep.h" "#pragma once\n#include <pthread.h>\n")
file(WRITE "${SCRATCH}/planted/notes.txt" "#include <unistd.h>\n")

set(expected
  "src/planted/calls.cpp: #include <unistd.h>"
  "src/planted/calls.cpp: #include <sys/stat.h>"
  "src/planted/calls.cpp: #include <cerrno>"
  "src/planted/calls.cpp: #include <Windows.h>"
  "src/planted/calls.cpp: #include <fcntl.h>"
  "src/planted/calls.cpp: #include <filesystem>"
  "src/planted/calls.cpp: #if defined(_WIN32)"
  "src/planted/calls.cpp: #ifndef __linux__"
  "src/planted/nested/deep.h: #include <pthread.h>")

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${SCRATCH} -DLAYERS=planted -P ${CHECK}
                RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a layer with planted system headers")
endif()
string(REGEX MATCHALL "src/planted/[^\n]+" found "${errors}")
list(TRANSFORM found STRIP)
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  list(JOIN found "\n  " found_text)
  list(JOIN expected "\n  " expected_text)
  message(FATAL_ERROR "the check named\n  ${found_text}\ninstead of\n  ${expected_text}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${SCRATCH} -DLAYERS=planted;gone -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed over a layer that is not there")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
