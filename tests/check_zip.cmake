cmake_minimum_required(VERSION 3.16)
# cmake -DBUILD=<build folder> -DNAME=<zip name without .zip> -DSOURCE=<source folder>
#       -DVERSION=<version> -P check_zip.cmake
# Makes the zip with cpack and checks that it holds exactly the three programs, README.txt
# and LICENSE.txt; that both text files are the repository's files as plain ASCII with CR LF
# line ends; and that packaging again, after the files' times have changed, gives the same
# zip byte for byte.
set(zip ${BUILD}/${NAME}.zip)
set(first ${BUILD}/check_zip/first.zip)
set(unpacked ${BUILD}/check_zip/unpacked)
file(REMOVE_RECURSE ${BUILD}/check_zip)
file(MAKE_DIRECTORY ${unpacked})

function(make_zip)
  file(REMOVE ${zip})
  execute_process(COMMAND cpack --config ${BUILD}/CPackConfig.cmake -B ${BUILD}
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${zip})
    message(FATAL_ERROR "cpack did not make ${NAME}.zip")
  endif()
endfunction()

make_zip()
execute_process(COMMAND ${CMAKE_COMMAND} -E copy ${zip} ${first})

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip} OUTPUT_VARIABLE listing)
string(REPLACE "\n" ";" entries "${listing}")
list(REMOVE_ITEM entries "")
list(SORT entries)
set(expected ${NAME}/LICENSE.txt ${NAME}/README.txt ${NAME}/vesk_loc_ext.exe ${NAME}/vesk_loc_pack.exe
             ${NAME}/vesk_loc_po.exe)
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "${NAME}.zip holds \"${entries}\" instead of \"${expected}\"")
endif()

# Bytes as a list of two hex digits each, every one preceded by a space, so that a match
# can only start at a byte.
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${unpacked})
set(PROJECT_VERSION ${VERSION})
foreach(pair "README.txt;docs/windows-readme.txt" "LICENSE.txt;LICENSE")
  list(GET pair 0 name)
  list(GET pair 1 origin)
  set(packed ${unpacked}/${NAME}/${name})
  file(READ ${packed} hex HEX)
  string(REGEX REPLACE "(..)" " \\1" bytes "${hex}")
  string(REPLACE " 0d 0a" "" bare "${bytes}")
  if(bare MATCHES " 0a")
    message(FATAL_ERROR "${name} has an LF without a CR before it")
  endif()
  if(bare MATCHES " 0d")
    message(FATAL_ERROR "${name} has a CR without an LF after it")
  endif()
  if(bytes MATCHES " [89a-f].")
    message(FATAL_ERROR "${name} has a byte above 0x7F")
  endif()
  if(NOT bytes MATCHES " 0d 0a$")
    message(FATAL_ERROR "${name} does not end with a line end")
  endif()
  # Its text is the repository file's, with the version filled in.
  file(READ ${packed} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  file(READ ${SOURCE}/${origin} source_text)
  string(REPLACE "\r\n" "\n" source_text "${source_text}")
  string(CONFIGURE "${source_text}" source_text @ONLY)
  if(NOT text STREQUAL source_text)
    message(FATAL_ERROR "${name} is not ${origin} with CR LF line ends")
  endif()
endforeach()

# Another build of the same commit gives files with other times. The zip takes its times
# from the commit, so it stays the same. Zip times count in steps of 2 seconds: the files
# are given times at least that much later than those they had.
file(GLOB_RECURSE packaged ${BUILD}/package/* ${BUILD}/vesk_loc_ext.exe ${BUILD}/vesk_loc_pack.exe
     ${BUILD}/vesk_loc_po.exe)
string(TIMESTAMP now "%s" UTC)
foreach(f ${packaged})
  file(TIMESTAMP ${f} t "%s" UTC)
  math(EXPR age "${now} - ${t}")
  if(age LESS 3)
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 3)
    break()
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E touch ${packaged})
make_zip()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${first} ${zip} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${NAME}.zip changed when its files got other times")
endif()
