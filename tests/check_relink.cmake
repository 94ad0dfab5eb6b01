cmake_minimum_required(VERSION 3.16)
# cmake -DBUILD=<build folder> -DTARGET=<second program's target> -DFIRST=<program>
#       -DSECOND=<second program> -P check_relink.cmake
# Links the program a second time, in a later second than the first one was linked, and
# checks that both have the same bytes.
file(REMOVE ${SECOND})
file(TIMESTAMP ${FIRST} linked "%s" UTC)
string(TIMESTAMP now "%s" UTC)
if(NOT now GREATER linked)
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${TARGET}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT EXISTS ${SECOND})
  message(FATAL_ERROR "building ${TARGET} failed:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FIRST} ${SECOND} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${FIRST} and ${SECOND}, linked from the same sources, differ")
endif()
