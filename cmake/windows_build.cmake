# The Windows build (windows preset, cmake/mingw-w64-x86_64.cmake): grpconv.exe
# and the suites of the layers it is made of, run under Wine. The desktop
# program, the benchmarks, the fuzz targets, the manual pages and the Debian
# package stay Linux-only.

# The cross-built libraries, made once per machine; tools/build-windows-deps
# returns at once when they are there and prints their folder.
execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/tools/build-windows-deps
  OUTPUT_VARIABLE pallimor_deps_output RESULT_VARIABLE pallimor_deps_result)
if(NOT pallimor_deps_result EQUAL 0)
  message(FATAL_ERROR "tools/build-windows-deps failed: the Windows build has no libraries")
endif()
string(STRIP "${pallimor_deps_output}" pallimor_deps_output)
string(REGEX REPLACE ".*\n" "" pallimor_deps_prefix "${pallimor_deps_output}")
if(NOT DEFINED CACHE{PALLIMOR_WINDOWS_DEPS} OR NOT PALLIMOR_WINDOWS_DEPS STREQUAL pallimor_deps_prefix)
  # Another build of the libraries: what was found in the old one goes.
  foreach(module LIBDEFLATE SPNG)
    unset(__pkg_config_checked_${module} CACHE)
  endforeach()
  foreach(package GTest CLI11 nlohmann_json)
    unset(${package}_DIR CACHE)
  endforeach()
  set(PALLIMOR_WINDOWS_DEPS ${pallimor_deps_prefix} CACHE INTERNAL "Cross-built libraries of the Windows build")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${PALLIMOR_WINDOWS_DEPS})
list(APPEND CMAKE_PREFIX_PATH ${PALLIMOR_WINDOWS_DEPS})
# Static libraries only (libz.a, never zlib1.dll's import library): what
# pkg-config names is looked up as a file, where -static cannot choose.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# pkg-config sees the cross-built libraries only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${PALLIMOR_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
