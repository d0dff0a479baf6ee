# The Windows build's own settings, read after project() so that CMake's platform files,
# which set them again, do not undo them.

# Only static libraries: the executables carry everything but Windows' own DLLs.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0A00)
enable_language(RC)

# MinGW's own linker takes up to a minute and a half per test executable; lld, through
# clang's MinGW driver on the same objects and the same posix-thread runtime (which GCC's
# driver always links, clang's only when asked), about a second.
option(ORVELO_WINDOWS_LLD "Link the Windows executables with clang and lld" ON)
find_program(CLANGXX clang++)
find_program(LLD ld.lld)
if(ORVELO_WINDOWS_LLD AND CLANGXX AND LLD)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                  OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(gcc_lib ${libgcc} DIRECTORY)
  set(CMAKE_CXX_LINK_EXECUTABLE
      "${CLANGXX} --target=x86_64-w64-mingw32 -fuse-ld=lld -L${gcc_lib} <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES> -lpthread")
endif()
# The OCR worker alone links through GCC's driver and linker, which read the LTO code that
# tesseract carries beside its machine code (scripts/windows-deps.sh) and optimise across
# it. There is no other C program: a target asks for this rule with LINKER_LANGUAGE C.
set(CMAKE_C_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_C_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")

# Test programs run under wine64 in a private prefix inside the build folder, also when
# GoogleTest lists their cases.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh
                                  ${CMAKE_BINARY_DIR}/wine ${ORVELO_WINDOWS_PREFIX}/bin/bsdtar.exe)

# A folder configured before against another prefix (scripts/windows-deps.sh changed, so its
# libraries were built anew) would keep linking the libraries it found in the old one.
if(NOT "${ORVELO_WINDOWS_PREFIX}" STREQUAL "${ORVELO_WINDOWS_PREFIX_FOUND}")
  get_cmake_property(cached CACHE_VARIABLES)
  foreach(var ${cached})
    if(var MATCHES "^(__pkg_config_checked_|pkgcfg_lib_|(OCR_)?DEPS_|nlohmann_json_DIR$|GTest_DIR$)")
      unset(${var} CACHE)
    endif()
  endforeach()
  set(ORVELO_WINDOWS_PREFIX_FOUND "${ORVELO_WINDOWS_PREFIX}" CACHE INTERNAL
      "The prefix the cached library paths were found in")
endif()
