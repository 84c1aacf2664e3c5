# The layering check finds what it is there to find: planted layers include
# upwards, sideways and downwards, and the check must name exactly the
# first two; a layer that is not there fails too.
#
#   cmake -DCHECK=<check_layer_includes.cmake> -DSCRATCH=<folder> -P check_layer_includes_selftest.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/low" "${SCRATCH}/mid/nested" "${SCRATCH}/side" "${SCRATCH}/top")
file(WRITE "${SCRATCH}/low/base.h" "#pragma once\n#include \"mid/part.h\"\n#include <vector>\n")
file(WRITE "${SCRATCH}/mid/part.h" "#pragma once\n#include \"low/base.h\"\n#include \"mid/nested/deep.h\"\n")
file(WRITE "${SCRATCH}/mid/nested/deep.h" "#pragma once\n  #  include \"top/all.h\"\n// #include \"top/all.h\" in a comment\n")
file(WRITE "${SCRATCH}/side/other.cpp" "#include \"mid/part.h\"\n#include \"low/base.h\"\n")
file(WRITE "${SCRATCH}/top/all.h" "#pragma once\n#include \"mid/part.h\"\n#include \"side/other.h\"\n#include \"low/base.h\"\n")

set(expected
  "src/low/base.h: #include \"mid/part.h\""
  "src/mid/nested/deep.h: #  include \"top/all.h\""
  "src/side/other.cpp: #include \"mid/part.h\"")

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${SCRATCH} "-DRULES=low;mid=low;side=low;top=mid+side+low"
                        -P ${CHECK}
                RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed layers with planted upward includes")
endif()
string(REGEX MATCHALL "src/[a-z]+/[^\n]+" found "${errors}")
list(TRANSFORM found STRIP)
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  list(JOIN found "\n  " found_text)
  list(JOIN expected "\n  " expected_text)
  message(FATAL_ERROR "the check named\n  ${found_text}\ninstead of\n  ${expected_text}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${SCRATCH} "-DRULES=low;gone=low" -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed over a layer that is not there")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
