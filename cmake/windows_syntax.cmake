# Compiles every *_windows.cpp for syntax with the MinGW cross compiler.
file(GLOB_RECURSE srcs ${ROOT}/*_windows.cpp)
list(FILTER srcs EXCLUDE REGEX "/build[^/]*/")
set(failed 0)
foreach(src ${srcs})
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I${ROOT}
                          -DUNICODE -D_UNICODE ${src}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "does not compile for Windows: ${src}")
    set(failed 1)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "Windows sources failed")
endif()
message(STATUS "${CMAKE_ARGC} checked: ${srcs}")
