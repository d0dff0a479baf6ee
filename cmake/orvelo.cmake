# Shared build rules. Every subsystem folder holds one static library made of the
# sources in that folder; platform twins (_windows / _posix) are picked here so that no
# source needs an #ifdef.

set(ORVELO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -Wimplicit-fallthrough -Werror)
# g++ 12 at -O2 and above reports -Wrestrict inside std::string's own copies (GCC bug
# 105329) that say nothing about our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND ORVELO_WARNINGS -Wno-restrict)
endif()

function(orvelo_platform_filter out)
  set(kept "")
  foreach(f ${ARGN})
    if(WIN32 AND f MATCHES "_posix\\.cpp$")
      continue()
    endif()
    if(NOT WIN32 AND f MATCHES "_windows\\.cpp$")
      continue()
    endif()
    list(APPEND kept ${f})
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# orvelo_subsystem(<name> [DEPS <subsystem>...]) builds orvelo_<name> from <name>/*.cpp
# (main.cpp excluded). DEPS are the subsystems it includes; orvelo_check_subsystems, after
# the last folder, fails the configuration when one of them was never built.
function(orvelo_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  orvelo_platform_filter(srcs ${srcs})
  if(NOT srcs)
    message(FATAL_ERROR "${name}/: no sources for this platform")
  endif()
  add_library(orvelo_${name} STATIC ${srcs})
  target_include_directories(orvelo_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(orvelo_${name} PRIVATE ${ORVELO_WARNINGS})
  target_link_libraries(orvelo_${name} PUBLIC PkgConfig::DEPS nlohmann_json::nlohmann_json Threads::Threads)
  foreach(dep ${ARG_DEPS})
    target_link_libraries(orvelo_${name} PUBLIC orvelo_${dep})
    set_property(GLOBAL APPEND PROPERTY ORVELO_DEPS "${name}:${dep}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ORVELO_LIBS orvelo_${name})
endfunction()

# A dependency misspelt or a folder left out would otherwise surface as a link error far
# from its cause, or not at all.
function(orvelo_check_subsystems)
  get_property(deps GLOBAL PROPERTY ORVELO_DEPS)
  foreach(pair ${deps})
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    if(NOT TARGET orvelo_${to})
      message(FATAL_ERROR "${from}/CMakeLists.txt: depends on '${to}', which is no subsystem")
    endif()
  endforeach()
endfunction()

# orvelo_embed(<target> <symbol> <file>) makes the file's bytes reachable as
# std::string_view orvelo::embedded::<symbol>(), which its user declares.
function(orvelo_embed target symbol file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# All subsystem libraries, for executables that need the whole program.
function(orvelo_link_all target)
  get_property(libs GLOBAL PROPERTY ORVELO_LIBS)
  target_link_libraries(${target} PRIVATE ${libs})
endfunction()

# orvelo_embed_large(<target> <symbol> <file> [DEPENDS <what makes it>...]) carries a large
# file inside <target>, page-aligned, as std::string_view orvelo::embedded::<symbol>(). The
# assembler reads the bytes, so many megabytes cost no C++ source.
function(orvelo_embed_large target symbol file)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.cpp)
  # Read-only data: "a" (allocated, not writable) in ELF, "dr" in PE, whose assembler has no
  # .previous: the compiler puts its top-level assembly first, while it is in .text.
  set(flags a)
  set(back .previous)
  if(WIN32)
    set(flags dr)
    set(back .text)
  endif()
  file(WRITE ${out} "#include <cstddef>
#include <string_view>
// The bytes of ${file}, aligned to a page so that the pages a read brought in can be handed
// back to the system.
asm(\".section .rodata.orvelo_${symbol},\\\"${flags}\\\"\\n\"
    \".balign 4096\\n\"
    \"orvelo_${symbol}_begin:\\n\"
    \".incbin \\\"${file}\\\"\\n\"
    \"orvelo_${symbol}_end:\\n\"
    \"${back}\\n\");
extern \"C\" const char orvelo_${symbol}_begin[];
extern \"C\" const char orvelo_${symbol}_end[];
namespace orvelo::embedded {
std::string_view ${symbol}() {
  return {orvelo_${symbol}_begin,
          static_cast<std::size_t>(orvelo_${symbol}_end - orvelo_${symbol}_begin)};
}
}  // namespace orvelo::embedded
")
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS ${file})
  target_sources(${target} PRIVATE ${out} ${file})
endfunction()

# orvelo_embed_program(<target> <symbol> <program target>) carries another executable of the
# build inside <target> (orvelo_embed_large). On Windows, which starts it from a copy on disk,
# also its SHA-256 in lowercase hexadecimal, std::string_view orvelo::embedded::<symbol>Digest(),
# for checking that copy.
function(orvelo_embed_program target symbol program)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.bin)
  set(digest ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}_digest.cpp)
  set(outputs ${copy})
  set(digest_command "")
  if(WIN32)
    list(APPEND outputs ${digest})
    set(digest_command COMMAND ${CMAKE_COMMAND} -DIN=${copy} -DOUT=${digest}
        -DSYMBOL=${symbol}Digest -P ${PROJECT_SOURCE_DIR}/cmake/digest.cmake)
  endif()
  # Naming the program target here makes the copy follow every relink of it.
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${copy}
    ${digest_command}
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/cmake/digest.cmake
    VERBATIM)
  orvelo_embed_large(${target} ${symbol} ${copy})
  if(WIN32)
    target_sources(${target} PRIVATE ${digest})
  endif()
endfunction()
