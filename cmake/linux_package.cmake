# `cmake --build <build folder> --target linux_package` makes
# vesk_loc_ext-<version>-linux-<processor>.tar.gz in the build folder: the three programs,
# README.md and LICENSE, in a folder of that name (cmake/make_linux_package.cmake). Only
# programs linked statically are packaged: they run on any Linux system of their kind.
set(VESK_LINUX_PACKAGE ${PROJECT_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
if(VESK_PROGRAMS_STATIC)
  add_custom_target(linux_package
    COMMAND ${CMAKE_COMMAND} -DNAME=${VESK_LINUX_PACKAGE} -DDESTINATION=${CMAKE_BINARY_DIR}
            -DSOURCE=${PROJECT_SOURCE_DIR} -DSTRIP=${CMAKE_STRIP}
            -DPROGRAMS=$<TARGET_FILE:vesk_loc_ext>$<SEMICOLON>$<TARGET_FILE:vesk_loc_pack>$<SEMICOLON>$<TARGET_FILE:vesk_loc_po>
            -DDOCS=${PROJECT_SOURCE_DIR}/README.md$<SEMICOLON>${PROJECT_SOURCE_DIR}/LICENSE
            -P ${PROJECT_SOURCE_DIR}/cmake/make_linux_package.cmake
    COMMENT "Making ${VESK_LINUX_PACKAGE}.tar.gz"
    VERBATIM)
  add_dependencies(linux_package vesk_loc_ext vesk_loc_pack vesk_loc_po)
else()
  add_custom_target(linux_package
    COMMAND ${CMAKE_COMMAND} -E echo "The programs of this build are not linked statically: no Linux archive is made"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
