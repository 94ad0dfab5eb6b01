# What a Windows program of the project needs beyond its sources: the wide-character entry
# point, the whole address space that Windows gives a 32-bit program, and the version
# resource with the application manifest, both carrying the program's name and description
# and the project's version.
enable_language(RC)

# windows_program(<target> <description>): the description is the one the banner shows.
function(windows_program target description)
  # Marked large-address-aware, a program gets 4 GiB of address space on 64-bit Windows
  # instead of the 2 GiB that its code, DLLs, stacks and heap share otherwise: only so does
  # a tree or a file close to the 2 GiB ceiling fit. The flag is set here, on the program
  # itself, so that a build folder made before it gets it too (the toolchain file's flags
  # only seed a new one); the test programs need no more than 2 GiB.
  if(MINGW)
    target_link_options(${target} PRIVATE -municode -Wl,--large-address-aware)
  endif()

  set(VESK_PROGRAM ${target})
  set(VESK_PROGRAM_DESCRIPTION ${description})
  set(VESK_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/src/platform/windows_program.manifest.in ${VESK_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/src/platform/windows_program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${VESK_MANIFEST})
  set_target_properties(${target} PROPERTIES VESK_DESCRIPTION "${description}")
endfunction()
