# Cross build of the 32-bit Windows program with Debian's i686-w64-mingw32 compiler
# (package g++-mingw-w64-i686):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(triple i686-w64-mingw32)
# The posix thread model, whose C++ library has std::mutex (GoogleTest needs it); its
# threading library is linked in statically like the rest of the runtime.
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

# Libraries and headers come from the cross compiler's own tree only; the host's include
# folder would give it headers of the wrong system.
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# RapidXml is header-only and the same for every target; Debian's package puts it in a
# folder of its own, which is all the cross compiler gets to see of the host's headers.
set(RAPIDXML_INCLUDE_DIR /usr/include/rapidxml CACHE PATH "Folder holding rapidxml.hpp")

# The C and C++ runtimes linked into the program, so that it needs no DLL beyond those of
# Windows itself; no link time in the program's header, so that the same sources always
# link to the same bytes. A CMAKE_EXE_LINKER_FLAGS given on the command line replaces all
# of these, the static ones too.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# CTest runs the programs of this build (and lists GoogleTest cases) through Wine.
find_program(VESK_WINE NAMES wine)
if(VESK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VESK_WINE})
endif()
