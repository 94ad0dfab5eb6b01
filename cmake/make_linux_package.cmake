cmake_minimum_required(VERSION 3.16)
# cmake -DNAME=<archive name without .tar.gz> -DDESTINATION=<folder> -DSOURCE=<source folder>
#       -DPROGRAMS=<program;...> -DDOCS=<file;...> [-DSTRIP=<strip>] -P make_linux_package.cmake
# Makes <DESTINATION>/<NAME>.tar.gz: the folder <NAME>/ holding the programs (stripped when
# STRIP is given), mode 0755, and the documents, mode 0644. The same files give the same
# bytes whatever their times, modes and owners and the umask: the names are sorted, every
# entry is dated as the zip's files are (package_time.cmake), owner and group are 0 without
# names, and gzip stores neither the name nor the time of the tar file. The archive takes its
# name only once it is complete, so that a failed run leaves an earlier one as it was.
foreach(variable NAME DESTINATION SOURCE PROGRAMS DOCS)
  if("${${variable}}" STREQUAL "")
    message(FATAL_ERROR "make_linux_package.cmake: -D${variable}=... is missing")
  endif()
endforeach()

set(CPACK_VESK_SOURCE_DIR ${SOURCE})
include(${CMAKE_CURRENT_LIST_DIR}/package_time.cmake)
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"${epoch}\", not a count of seconds")
endif()

set(stage ${DESTINATION}/${NAME}.stage)
set(archive ${DESTINATION}/${NAME}.tar.gz)
set(partial ${archive}.partial)
file(REMOVE_RECURSE ${stage})
file(REMOVE ${partial})
file(MAKE_DIRECTORY ${stage}/${NAME})

# A failed step leaves neither the staging folder nor a partial archive behind.
function(fail text)
  file(REMOVE_RECURSE ${stage})
  file(REMOVE ${partial})
  message(FATAL_ERROR "${text}")
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    fail("${command} failed (${rc}):\n${err}")
  endif()
endfunction()

foreach(program ${PROGRAMS})
  get_filename_component(name ${program} NAME)
  if(STRIP)
    run(${STRIP} --strip-all -o ${stage}/${NAME}/${name} ${program})
  else()
    run(${CMAKE_COMMAND} -E copy ${program} ${stage}/${NAME}/${name})
  endif()
  run(chmod 0755 ${stage}/${NAME}/${name})
endforeach()
foreach(doc ${DOCS})
  get_filename_component(name ${doc} NAME)
  run(${CMAKE_COMMAND} -E copy ${doc} ${stage}/${NAME}/${name})
  run(chmod 0644 ${stage}/${NAME}/${name})
endforeach()
run(chmod 0755 ${stage}/${NAME})

# GNU tar's own format, which stores no access or change times; gzip at its best compression.
execute_process(COMMAND tar --create --format=gnu --sort=name --mtime=@${epoch} --owner=0 --group=0
                        --numeric-owner --directory=${stage} --file=- ${NAME}
                COMMAND gzip -n -9
                OUTPUT_FILE ${partial} RESULTS_VARIABLE statuses ERROR_VARIABLE err)
if(NOT statuses STREQUAL "0;0")
  fail("tar and gzip failed (${statuses}):\n${err}")
endif()
file(RENAME ${partial} ${archive})
file(REMOVE_RECURSE ${stage})
