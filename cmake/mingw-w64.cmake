# The Windows build on Debian: mingw-w64's x86-64 compilers with POSIX threads (std::thread and
# std::mutex need them), and the third-party libraries of the prefix that tools/windows-prefix
# builds (TRVS_WINDOWS_PREFIX). Libraries and headers are found only in the mingw sysroot and the
# prefix, never among the build machine's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TRVS_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TRVS_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRVS_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TRVS_MINGW}-windres)
set(CMAKE_DLLTOOL ${TRVS_MINGW}-dlltool)

# The prefix reaches try_compile and the libraries' own builds through the environment as well.
if(NOT TRVS_WINDOWS_PREFIX AND DEFINED ENV{TRVS_WINDOWS_PREFIX})
  set(TRVS_WINDOWS_PREFIX "$ENV{TRVS_WINDOWS_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TRVS_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${TRVS_MINGW} ${TRVS_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries first: the executable carries its libraries but the system's DLLs.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)
