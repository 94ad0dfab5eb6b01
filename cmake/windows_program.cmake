# What the Windows program needs beyond the sources: the wide-character entry point, the
# whole address space that Windows gives a 32-bit program, and the version resource with
# the application manifest, both carrying the project's version.
enable_language(RC)

# Marked large-address-aware, the program gets 4 GiB of address space on 64-bit Windows
# instead of the 2 GiB that its code, DLLs, stacks and heap share otherwise: only so does a
# tree close to the pool's 2 GiB ceiling fit. The flag is set here, on the program itself,
# so that a build folder made before it gets it too (the toolchain file's flags only seed a
# new one); the test programs need no more than 2 GiB.
if(MINGW)
  target_link_options(vesk_loc_ext PRIVATE -municode -Wl,--large-address-aware)
endif()

set(VESK_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/vesk_loc_ext.manifest)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/platform/vesk_loc_ext.manifest.in ${VESK_MANIFEST} @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/platform/vesk_loc_ext.rc.in
               ${CMAKE_CURRENT_BINARY_DIR}/vesk_loc_ext.rc @ONLY)
target_sources(vesk_loc_ext PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/vesk_loc_ext.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/vesk_loc_ext.rc PROPERTIES OBJECT_DEPENDS ${VESK_MANIFEST})
