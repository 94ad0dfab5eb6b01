# pugixml compiled from Debian's source package, the same version as the Linux tool's
# library and in its default configuration, so that it parses alike. scripts/fetch_pugixml_source.sh
# fetches and unpacks the package into the build folder; VESK_PUGIXML_SOURCE_DIR names the
# unpacked folder. Used by the Windows program, for which Debian has no library, and by the
# sanitizer and fuzz build, where the parser is then checked by the sanitizers too and its
# branches guide the fuzzer.
set(VESK_PUGIXML_SOURCE_DIR "" CACHE PATH
    "Unpacked source of Debian's pugixml package, as scripts/fetch_pugixml_source.sh leaves it")
if(NOT EXISTS "${VESK_PUGIXML_SOURCE_DIR}/src/pugixml.cpp")
  message(FATAL_ERROR
    "pugixml's source not found (VESK_PUGIXML_SOURCE_DIR=\"${VESK_PUGIXML_SOURCE_DIR}\"): scripts/test_windows.sh "
    "fetches it; by hand, run `bash scripts/fetch_pugixml_source.sh <build folder>/pugixml` and give the folder "
    "it prints as -DVESK_PUGIXML_SOURCE_DIR=<folder>.")
endif()
file(STRINGS "${VESK_PUGIXML_SOURCE_DIR}/src/pugixml.hpp" vesk_pugixml_version REGEX "^#[ \t]*define[ \t]+PUGIXML_VERSION[ \t]")
if(NOT vesk_pugixml_version MATCHES "PUGIXML_VERSION[ \t]+1130([^0-9]|$)")
  message(FATAL_ERROR "${VESK_PUGIXML_SOURCE_DIR} is not pugixml 1.13 (${vesk_pugixml_version})")
endif()

# Its own code, not ours: built without the project's warning flags.
add_library(vesk_pugixml STATIC ${VESK_PUGIXML_SOURCE_DIR}/src/pugixml.cpp)
target_include_directories(vesk_pugixml SYSTEM PUBLIC ${VESK_PUGIXML_SOURCE_DIR}/src)
