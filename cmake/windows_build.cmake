# The Windows build (windows preset, cmake/mingw-w64-x86_64.cmake): grpconv.exe,
# the desktop program pallimor-converter.exe, and the suites of the layers
# they are made of, run under Wine. The benchmarks, the fuzz targets, the
# manual pages and the Debian package stay Linux-only.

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

# Qt for the desktop program: a static Qt cross-built once per machine by
# tools/build-windows-qt (about 50 processor-minutes the first time), whose
# moc, rcc and uic are the installed Linux Qt's.
# PALLIMOR_OWN_WINDOWS_QT names another static Qt 6 for MinGW-w64 to build
# with instead (a changed Qt, as its licence allows; its version the Linux
# Qt's, whose tools are used).
set(PALLIMOR_OWN_WINDOWS_QT "" CACHE PATH "A static Qt for MinGW-w64 to use instead of tools/build-windows-qt's")
if(PALLIMOR_BUILD_UI)
  enable_language(RC)  # the program's icon and version information
  if(PALLIMOR_OWN_WINDOWS_QT)
    set(pallimor_qt_prefix ${PALLIMOR_OWN_WINDOWS_QT})
  else()
    execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/tools/build-windows-qt
      OUTPUT_VARIABLE pallimor_qt_output RESULT_VARIABLE pallimor_qt_result)
    if(NOT pallimor_qt_result EQUAL 0)
      message(FATAL_ERROR "tools/build-windows-qt failed: the Windows build has no Qt "
                          "(configure with -DPALLIMOR_BUILD_UI=OFF for grpconv.exe alone)")
    endif()
    string(STRIP "${pallimor_qt_output}" pallimor_qt_output)
    string(REGEX REPLACE ".*\n" "" pallimor_qt_prefix "${pallimor_qt_output}")
  endif()
  if(NOT DEFINED CACHE{PALLIMOR_WINDOWS_QT} OR NOT PALLIMOR_WINDOWS_QT STREQUAL pallimor_qt_prefix)
    foreach(package Qt6 Qt6Core Qt6Gui Qt6Widgets Qt6Test Qt6CoreTools Qt6GuiTools Qt6WidgetsTools)
      unset(${package}_DIR CACHE)
    endforeach()
    set(PALLIMOR_WINDOWS_QT ${pallimor_qt_prefix} CACHE INTERNAL "Qt cross-built for the Windows build")
  endif()
  list(APPEND CMAKE_FIND_ROOT_PATH ${PALLIMOR_WINDOWS_QT})
  list(APPEND CMAKE_PREFIX_PATH ${PALLIMOR_WINDOWS_QT})
  execute_process(COMMAND gcc -print-multiarch OUTPUT_VARIABLE pallimor_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(QT_HOST_PATH /usr CACHE PATH "Where the Linux Qt's tools are")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${pallimor_multiarch}/cmake CACHE PATH "The Linux Qt's CMake files")
endif()
