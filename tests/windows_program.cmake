# Checks of the built Windows program and its zip, run on the build machine.

# The three programs are checked alike; each test's name ends in the program's.
foreach(program vesk_loc_ext vesk_loc_pack vesk_loc_po)
  # A PE32 console program whose imports are all DLLs of Windows itself: the C and C++
  # runtimes and the threading library are linked in.
  add_test(NAME windows_program_is_pe32_console_without_runtime_dlls_${program}
           COMMAND ${CMAKE_OBJDUMP} -p $<TARGET_FILE:${program}>)
  set_tests_properties(windows_program_is_pe32_console_without_runtime_dlls_${program} PROPERTIES
    PASS_REGULAR_EXPRESSION "Magic[\t ]+010b[^\n]*PE32.*Subsystem[\t ]+00000003[^\n]*Windows CUI"
    FAIL_REGULAR_EXPRESSION "DLL Name: [^\n]*(lib|stdc|gcc|pthread)")

  # Marked large-address-aware, so that on 64-bit Windows it has 4 GiB of address space and
  # a tree close to the pool's ceiling fits (see linux_and_windows_builds_agree_near_the_ceiling).
  add_test(NAME windows_program_is_large_address_aware_${program} COMMAND ${CMAKE_OBJDUMP} -p $<TARGET_FILE:${program}>)
  set_tests_properties(windows_program_is_large_address_aware_${program} PROPERTIES
    PASS_REGULAR_EXPRESSION "\n[\t ]+large address aware\n")

  # The version resource holds the program's own name and description and the project's
  # version, and the manifest is there.
  get_target_property(description ${program} VESK_DESCRIPTION)
  add_test(NAME windows_program_has_version_and_manifest_${program}
           COMMAND ${CMAKE_RC_COMPILER} -i $<TARGET_FILE:${program}> -O rc)
  set_tests_properties(windows_program_has_version_and_manifest_${program} PROPERTIES
    PASS_REGULAR_EXPRESSION
    "FILEVERSION ${PROJECT_VERSION_MAJOR}, ${PROJECT_VERSION_MINOR}, ${PROJECT_VERSION_PATCH}, 0.*\"FileDescription\", \"${description}\".*\"OriginalFilename\", \"${program}.exe\".*\"ProductVersion\", \"${PROJECT_VERSION}\".*RT_MANIFEST.*name=\"\"${program}\"\".*requestedExecutionLevel")

  # The link puts no time stamp into the program: linked again from the same sources, at a
  # later second, it has the same bytes. The second program is built by the test itself.
  # Only for the release build, whose programs are stripped: debug information would hold
  # the folder each copy was compiled in.
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    get_target_property(program_sources ${program} SOURCES)
    get_target_property(program_dir ${program} SOURCE_DIR)
    set(relinked_sources)
    foreach(source ${program_sources})
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${program_dir})
      list(APPEND relinked_sources ${source})
    endforeach()
    add_executable(${program}_relinked EXCLUDE_FROM_ALL ${relinked_sources})
    foreach(property LINK_LIBRARIES LINK_OPTIONS COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES)
      get_target_property(value ${program} ${property})
      if(value)
        set_property(TARGET ${program}_relinked PROPERTY ${property} ${value})
      endif()
    endforeach()
    set_target_properties(${program}_relinked PROPERTIES OUTPUT_NAME ${program}
                          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/relinked)
    add_test(NAME windows_program_links_to_the_same_bytes_${program}
             COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DTARGET=${program}_relinked
                     -DFIRST=$<TARGET_FILE:${program}> -DSECOND=$<TARGET_FILE:${program}_relinked>
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/check_relink.cmake)
    set_property(TEST windows_program_links_to_the_same_bytes_${program} PROPERTY RESOURCE_LOCK windows_build_folder)
  endif()
endforeach()

# cpack makes the zip with the three programs, README.txt and LICENSE.txt, the same bytes every time.
add_test(NAME windows_zip_holds_programs_readme_license
         COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DNAME=${PROJECT_NAME}-${PROJECT_VERSION}-win32
                 -DSOURCE=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/check_zip.cmake)
# cpack builds everything before it packages, so this test and the relink test, both
# building in the build folder, never run at once.
set_property(TEST windows_zip_holds_programs_readme_license PROPERTY RESOURCE_LOCK windows_build_folder)

# Under Wine in a terminal of its own, the program owns its console as it does when started
# from Explorer: it ends with the prompt, and a key ends the wait at once; the packer so
# started refuses three files dropped on it, the PO writer two. Each run is given
# far less than the prompt's 60 seconds, so a wait that goes on fails instead of stalling CI.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME windows_program_waits_for_a_key_in_a_console_of_its_own
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/console_prompt_under_wine.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
                   $<TARGET_FILE:vesk_loc_ext> ${PROJECT_SOURCE_DIR}/examples/sample.loc
                   $<TARGET_FILE:vesk_loc_pack> $<TARGET_FILE:vesk_loc_po>)
  set_tests_properties(windows_program_waits_for_a_key_in_a_console_of_its_own PROPERTIES TIMEOUT 240)

  # The .bat file of the Windows README, run by Wine's cmd over folders of LOC files; a
  # program that ends as one stopped by Ctrl+C stands in for the tool in one of them.
  add_executable(ends_as_stopped_by_ctrl_c ends_as_stopped_by_ctrl_c.cpp)
  target_link_libraries(ends_as_stopped_by_ctrl_c PRIVATE vesk_warnings)
  add_test(NAME windows_readme_bat_converts_a_folder_under_wine_cmd
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/convert_all_bat_under_wine.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
                   $<TARGET_FILE:vesk_loc_ext> $<TARGET_FILE:ends_as_stopped_by_ctrl_c>
                   ${PROJECT_SOURCE_DIR}/docs/windows-readme.txt ${PROJECT_SOURCE_DIR}/examples/sample.loc)
  set_tests_properties(windows_readme_bat_converts_a_folder_under_wine_cmd PROPERTIES TIMEOUT 300)
endif()
