# The program as users get it, in worker mode: it records none of the OCR libraries as
# needed, and the worker it carries, started from memory, reads a letter exactly as the
# worker program on disk does, with the worker's protocol.
#   cmake -DPROGRAM=orvelo -DWORKER=orvelo-ocr -DPDF=letter.pdf -DWORK=folder -P this
function(fail what)
  message(FATAL_ERROR "${what}")
endfunction()

execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_TRACE_LOADED_OBJECTS=1 ${PROGRAM}
                OUTPUT_VARIABLE loaded RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT loaded MATCHES "libc\\.so")
  fail("the program's libraries could not be listed (${rc}): ${loaded}")
endif()
foreach(lib tesseract lept poppler gomp)
  if(loaded MATCHES "lib${lib}")
    fail("the program loads lib${lib} at start:\n${loaded}")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
foreach(who carried disk)
  file(WRITE ${WORK}/${who}.list "${PDF}|${WORK}/${who}.txt\n${WORK}/missing.pdf|${WORK}/${who}-missing.txt\n")
endforeach()
execute_process(COMMAND ${PROGRAM} --ocr-worker ${WORK}/carried.list
                OUTPUT_VARIABLE carried RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT carried MATCHES "^LANG spa\nOK 1\nERR 2 [^\n]+\nDONE\n$")
  fail("the carried worker answered (exit ${rc}):\n${carried}")
endif()
execute_process(COMMAND ${WORKER} --ocr-worker ${WORK}/disk.list OUTPUT_VARIABLE disk)
if(NOT disk STREQUAL carried)
  fail("the worker program answered otherwise:\n${disk}")
endif()
file(READ ${WORK}/carried.txt text)
file(READ ${WORK}/disk.txt same)
if(NOT text MATCHES "=====PAGE=====" OR NOT text STREQUAL same)
  fail("the carried worker's text differs from the worker program's:\n${text}")
endif()
if(EXISTS ${WORK}/carried-missing.txt)
  fail("a letter that could not be read left a text")
endif()

execute_process(COMMAND ${PROGRAM} --ocr-worker ${WORK}/no-such.list
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT out STREQUAL "LANG spa\n" OR NOT err MATCHES "no se pudo leer la lista")
  fail("an unreadable list gave exit ${rc}, ${out}, ${err}")
endif()
file(REMOVE_RECURSE ${WORK})
