# The one time of every file in a package, the Windows zip and the Linux archive alike: that
# in SOURCE_DATE_EPOCH (seconds since 1970) when the caller sets it, otherwise the date of the
# last commit of the source tree CPACK_VESK_SOURCE_DIR, otherwise (a tree without its git
# history) a fixed date; left in SOURCE_DATE_EPOCH. Read by cpack before it makes the zip,
# and included by make_linux_package.cmake. The zip's DOS times are local times, so the
# packaging runs in UTC: the same commit gives the same zip bytes in every time zone.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(epoch "")
  find_program(VESK_GIT NAMES git)
  if(VESK_GIT)
    # Only the source tree's own history: a tree unpacked inside some other repository
    # would otherwise get that repository's date.
    execute_process(COMMAND ${VESK_GIT} -C ${CPACK_VESK_SOURCE_DIR} rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_status ERROR_QUIET)
    get_filename_component(top "${top}" REALPATH)
    get_filename_component(source "${CPACK_VESK_SOURCE_DIR}" REALPATH)
    if(git_status EQUAL 0 AND top STREQUAL source)
      execute_process(COMMAND ${VESK_GIT} -C ${CPACK_VESK_SOURCE_DIR} log -1 --format=%ct
                      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE git_status ERROR_QUIET)
      if(NOT git_status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
        set(epoch "")
      endif()
    endif()
  endif()
  if(epoch STREQUAL "")
    # 1980-01-01 00:00 UTC, the earliest time a zip can hold.
    set(epoch 315532800)
    message(STATUS "No git history in ${CPACK_VESK_SOURCE_DIR}: the package's files are dated 1980-01-01")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
set(ENV{TZ} UTC0)
