# What the Windows program needs beyond the sources: the wide-character entry point, and
# the version resource with the application manifest, both carrying the project's version.
enable_language(RC)

if(MINGW)
  target_link_options(vesk_loc_ext PRIVATE -municode)
endif()

set(VESK_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/vesk_loc_ext.manifest)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/platform/vesk_loc_ext.manifest.in ${VESK_MANIFEST} @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/platform/vesk_loc_ext.rc.in
               ${CMAKE_CURRENT_BINARY_DIR}/vesk_loc_ext.rc @ONLY)
target_sources(vesk_loc_ext PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/vesk_loc_ext.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/vesk_loc_ext.rc PROPERTIES OBJECT_DEPENDS ${VESK_MANIFEST})
