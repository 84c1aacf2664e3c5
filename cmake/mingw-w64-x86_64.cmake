# Cross build for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# model, whose libstdc++ has std::thread, std::jthread and std::stop_token).
# Everything links statically (-static): grpconv.exe needs no DLL beside it,
# only the system's own. Programs run under Wine through tools/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PALLIMOR_MINGW_TARGET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PALLIMOR_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PALLIMOR_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${PALLIMOR_MINGW_TARGET}-windres)

# Libraries and headers come from the MinGW-w64 tree only (plus the
# cross-built ones that the project adds); programs from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${PALLIMOR_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)
