# cmake -DBUILD=<build folder> -DNAME=<zip name without .zip> -P check_zip.cmake
# Makes the zip with cpack and checks that it holds exactly the program, README and LICENSE.
file(REMOVE ${BUILD}/${NAME}.zip)
execute_process(COMMAND cpack --config ${BUILD}/CPackConfig.cmake -B ${BUILD}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0 OR NOT EXISTS ${BUILD}/${NAME}.zip)
  message(FATAL_ERROR "cpack did not make ${NAME}.zip")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${BUILD}/${NAME}.zip OUTPUT_VARIABLE listing)
string(REPLACE "\n" ";" entries "${listing}")
list(REMOVE_ITEM entries "")
list(SORT entries)
set(expected ${NAME}/LICENSE ${NAME}/README.md ${NAME}/vesk_loc_ext.exe)
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "${NAME}.zip holds \"${entries}\" instead of \"${expected}\"")
endif()
