# Cross-builds for 64-bit Windows 10 and later with Debian's MinGW-w64 (the posix-threads flavour, whose
# libstdc++ has std::thread, std::mutex and std::jthread), and runs what it builds under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-ranlib CACHE FILEPATH "")

# Headers, libraries and packages come only from the MinGW sysroot, never from the Linux host, so a
# Linux GTest or Qt cannot slip into a Windows link; build tools still come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 declarations, and the W forms of every API by default so that no narrow, code-page path
# sneaks in.
set(_defines "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")
set(CMAKE_C_FLAGS_INIT "${_defines}")
set(CMAKE_CXX_FLAGS_INIT "${_defines}")
set(CMAKE_RC_FLAGS_INIT "${_defines}")

# Static libgcc, libstdc++ and winpthread: the program then imports only DLLs that every Windows has,
# and runs from a bare folder or a wine prefix without copying MinGW's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# The project's executables start at wmain or wWinMain (-municode), so arguments arrive as UTF-16.
# That flag cannot sit in the linker flags above: CMake's own checks link a plain main() with them,
# and those run in try_compile projects, which skip this include.
get_property(_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _in_try_compile)
  set(CMAKE_PROJECT_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/mingw-w64-entry.cmake")
endif()

get_filename_component(_tavrolin_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# Each build folder keeps its own prefix, so builds never share state or race to boot one prefix.
# try_compile re-reads this file in a scratch folder; the cache keeps the real build folder's value.
if(NOT DEFINED CACHE{TAVROLIN_WINEPREFIX})
  set(TAVROLIN_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "The wine prefix the tests run in")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
  /usr/bin/env "WINEPREFIX=${TAVROLIN_WINEPREFIX}" "${_tavrolin_root}/scripts/wine-run")
