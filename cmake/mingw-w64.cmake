# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads, which Qt needs).
# Used for Qt, libarchive and Vexlo itself; VEXLO_WINDOWS_PREFIXES (a ;-list, from the cache or the
# environment) names the folders where the Windows builds of Qt and libarchive were installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEXLO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VEXLO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEXLO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VEXLO_MINGW_TRIPLE}-windres)

if(NOT VEXLO_WINDOWS_PREFIXES AND DEFINED ENV{VEXLO_WINDOWS_PREFIXES})
    set(VEXLO_WINDOWS_PREFIXES "$ENV{VEXLO_WINDOWS_PREFIXES}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${VEXLO_MINGW_TRIPLE} ${VEXLO_WINDOWS_PREFIXES})
# Programs (moc, rcc, uic, the compilers) are the build machine's; libraries, headers and CMake
# packages are the Windows ones only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# try_compile projects see the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VEXLO_WINDOWS_PREFIXES)
