# `cpack` in the Windows build folder makes vesk_loc_ext-<version>-win32.zip: the three
# programs, README.txt (the Windows users' README) and LICENSE.txt, in a folder of that name. Both
# text files get CR LF line ends here, whatever the line ends of the checkout.
set(VESK_PACKAGE_TEXT ${CMAKE_BINARY_DIR}/package)
configure_file(${PROJECT_SOURCE_DIR}/docs/windows-readme.txt ${VESK_PACKAGE_TEXT}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${VESK_PACKAGE_TEXT}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

install(TARGETS vesk_loc_ext vesk_loc_pack vesk_loc_po RUNTIME DESTINATION .)
install(FILES ${VESK_PACKAGE_TEXT}/README.txt ${VESK_PACKAGE_TEXT}/LICENSE.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Vesk LOC files extractor, packer and PO writer")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Run by cpack itself, so that the zip's file times come from the commit being packaged,
# not from when the files were built or when the build folder was configured.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_time.cmake)
set(CPACK_VESK_SOURCE_DIR ${PROJECT_SOURCE_DIR})
include(CPack)
