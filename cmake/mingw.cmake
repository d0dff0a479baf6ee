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

# Only the prefix and the toolchain's own libraries, always their static forms.
set(ENV{PKG_CONFIG_LIBDIR} "${ORVELO_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${MINGW_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static)

# No DLL of the compiler's runtime beside the executables.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# MinGW's own linker takes up to a minute and a half per test executable; lld, through
# clang's MinGW driver on the same objects and the same posix-thread runtime, about a second.
if(ORVELO_WINDOWS_LLD)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                  OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(gcc_lib ${libgcc} DIRECTORY)
  set(CMAKE_CXX_LINK_EXECUTABLE
      "clang++ --target=${MINGW_TRIPLE} -fuse-ld=lld -L${gcc_lib} <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
endif()
