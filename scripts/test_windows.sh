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

# A Wine prefix of the build's own (also for root, whom Wine refuses a prefix of another
# owner), made once; no Mono or Gecko, which a console program does not need; no debug
# output, which would mix with the program's; file names in UTF-8 (C.UTF-8 exists on every
# Debian system); no display.
export WINEPREFIX="$PWD/build-win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
# One Wine server for the whole run instead of one per test; it is ended on every way out,
# since a server left running would keep CI waiting.
trap 'wineserver -k 2>/dev/null || true' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true  # one left by a run that was killed
# The prefix is made on the first run, and waited for until all its programs have ended:
# its set-up goes on after wineboot returns, and holds up the programs started meanwhile.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
wineserver -p
# The prefix's services are started here, with their output going nowhere: started by the
# first test instead, they would hold that test's output pipe open and CTest would wait
# for it until its timeout.
wineboot >/dev/null 2>&1
ctest --test-dir build-win --output-on-failure -j "$jobs"
