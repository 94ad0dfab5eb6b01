# Checks of the built Windows program and its zip, run on the build machine.

# A PE32 console program whose imports are all DLLs of Windows itself: the C and C++
# runtimes and the threading library are linked in.
add_test(NAME windows_program_is_pe32_console_without_runtime_dlls
         COMMAND ${CMAKE_OBJDUMP} -p $<TARGET_FILE:vesk_loc_ext>)
set_tests_properties(windows_program_is_pe32_console_without_runtime_dlls PROPERTIES
  PASS_REGULAR_EXPRESSION "Magic[\t ]+010b[^\n]*PE32.*Subsystem[\t ]+00000003[^\n]*Windows CUI"
  FAIL_REGULAR_EXPRESSION "DLL Name: [^\n]*(lib|stdc|gcc|pthread)")

# The version resource holds the project's version, and the manifest is there.
add_test(NAME windows_program_has_version_and_manifest
         COMMAND ${CMAKE_RC_COMPILER} -i $<TARGET_FILE:vesk_loc_ext> -O rc)
set_tests_properties(windows_program_has_version_and_manifest PROPERTIES
  PASS_REGULAR_EXPRESSION
  "FILEVERSION ${PROJECT_VERSION_MAJOR}, ${PROJECT_VERSION_MINOR}, ${PROJECT_VERSION_PATCH}, 0.*\"ProductVersion\", \"${PROJECT_VERSION}\".*RT_MANIFEST.*requestedExecutionLevel")

# cpack makes the zip with the program, the README and the LICENSE.
add_test(NAME windows_zip_holds_program_readme_license
         COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
                 -DNAME=${PROJECT_NAME}-${PROJECT_VERSION}-win32 -P ${CMAKE_CURRENT_SOURCE_DIR}/check_zip.cmake)

# Under Wine in a terminal of its own, the program owns its console as it does when started
# from Explorer: it ends with the prompt, and a key ends the wait at once. Each run is given
# far less than the prompt's 60 seconds, so a wait that goes on fails instead of stalling CI.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME windows_program_waits_for_a_key_in_a_console_of_its_own
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/console_prompt_under_wine.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
                   $<TARGET_FILE:vesk_loc_ext> ${PROJECT_SOURCE_DIR}/examples/sample.loc)
  set_tests_properties(windows_program_waits_for_a_key_in_a_console_of_its_own PROPERTIES TIMEOUT 180)
endif()
