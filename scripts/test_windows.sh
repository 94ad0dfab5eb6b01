#!/usr/bin/env bash
# Builds the 32-bit Windows program with the MinGW cross compiler in build-win/ and runs
# every test on it under Wine, then checks it byte for byte against the Linux build in
# build-test/ (made by scripts/test.sh). Installs what it needs on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# 32-bit Wine comes from the i386 architecture; deps.sh updates the package lists.
dpkg --print-foreign-architectures | grep -qx i386 || "${sudo[@]}" dpkg --add-architecture i386
# bsdutils has `script`, which gives a test a terminal of its own; dpkg-dev has dpkg-source,
# with which apt-get unpacks pugixml's source package.
bash scripts/deps.sh g++-mingw-w64-i686 googletest wine wine32:i386 bsdutils dpkg-dev

# pugixml's source, compiled into the program: Debian's source package of the version the
# Linux tool links, fetched into the build folder.
pugixml_source=$(bash scripts/fetch_pugixml_source.sh build-win/pugixml | tail -n 1)

jobs=$(nproc)
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
  -DVESK_WERROR=ON -DVESK_LINUX_BUILD="$PWD/build-test" -DVESK_PUGIXML_SOURCE_DIR="$pugixml_source" >/dev/null
cmake --build build-win -j "$jobs"

# Wine set up for the whole run (scripts/wine_prefix.sh), its server ended on every way out.
source scripts/wine_prefix.sh
trap 'wineserver -k 2>/dev/null || true' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
start_wine "$PWD/build-win/wineprefix"
ctest --test-dir build-win --output-on-failure -j "$jobs"
