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

# Targets not ported to Windows yet: their sources do not compile there, or
# (a test program) its cases do not pass under Wine yet. They stay out of
# the Windows build's default target (each can still be built by name, to
# see how far its port is), so do the targets that link or depend on them,
# and the tests of those are registered but disabled. Remove a name here as
# soon as it compiles (and passes): what depends on it follows by itself.
set(PALLIMOR_WINDOWS_NOT_YET
)

# Whether TARGET and everything it links or depends on builds for Windows:
# sets VARIABLE to TRUE or FALSE.
function(pallimor_windows_ready target variable)
  set(ready TRUE)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending item)
    if(item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    if(item IN_LIST PALLIMOR_WINDOWS_NOT_YET)
      set(ready FALSE)
      break()
    endif()
    get_target_property(imported ${item} IMPORTED)
    if(imported)
      continue()
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES MANUALLY_ADDED_DEPENDENCIES)
      get_target_property(links ${item} ${property})
      if(links)
        list(APPEND pending ${links})
      endif()
    endforeach()
  endwhile()
  set(${variable} ${ready} PARENT_SCOPE)
endfunction()

# Called once every target is defined: keeps what is not ready out of "all".
function(pallimor_windows_exclude_pending directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    pallimor_windows_ready(${target} ready)
    if(NOT ready)
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
      message(STATUS "Windows build: ${target} left out until its sources (or those it links) compile")
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    pallimor_windows_exclude_pending(${subdirectory})
  endforeach()
endfunction()
