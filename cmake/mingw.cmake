# Cross-building for 64-bit Windows with MinGW-w64 (posix threads) from Debian.
# ORVELO_WINDOWS_PREFIX is the static prefix scripts/windows-deps.sh leaves.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE} ${ORVELO_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Only the prefix and the toolchain's own libraries, always their static forms. The
# environment belongs to the whole CMake process, and the compile checks read this file
# again without the prefix: only the project's own reading sets it.
if(ORVELO_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR}
      "${ORVELO_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${MINGW_TRIPLE}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(PKG_CONFIG_ARGN --static)

# No DLL of the compiler's runtime beside the executables.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
