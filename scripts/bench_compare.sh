#!/usr/bin/env bash
# Compares release builds of the tool, made from different commits or with different
# compiler flags, by their CPU time in interleaved rounds on the benchmark's 600,000-string
# file, then by the instructions of one run on the 100,000-string file. With --windows it
# compares 32-bit Windows programs instead, run under Wine.
#   bash scripts/bench_compare.sh [--windows] [--rounds N] LABEL=REV[:FLAGS]...
# REV is a git revision, or "." for the working tree as it is; FLAGS are compiler flags added
# to that build's. The first build is the one the others are measured against.
#   bash scripts/bench_compare.sh before=HEAD~1 after=.
#   bash scripts/bench_compare.sh --windows sse2=.:-msse2 i686=.
set -euo pipefail
cd "$(dirname "$0")/.."

windows=0
rounds=40
while [ $# -gt 0 ]; do
  case $1 in
    --windows) windows=1 ;;
    --rounds) rounds=$2; shift ;;
    *) break ;;
  esac
  shift
done
if [ $# -lt 1 ]; then
  echo "usage: bash scripts/bench_compare.sh [--windows] [--rounds N] LABEL=REV[:FLAGS]..." >&2
  exit 2
fi

root=build-compare
files=$root/files
jobs=$(($(nproc) < 8 ? $(nproc) : 8))
if [ $windows = 1 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  dpkg --print-foreign-architectures | grep -qx i386 || "${sudo[@]}" dpkg --add-architecture i386
  bash scripts/deps.sh g++-mingw-w64-i686 wine wine32:i386
else
  bash scripts/deps.sh valgrind
fi

# The generator and the runner come from the working tree.
cmake -S . -B $root/host -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build $root/host -j $jobs --target make_bench_loc bench_pairs >/dev/null

builds=()
for arg in "$@"; do
  label=${arg%%=*}
  rev=${arg#*=}
  flags=
  case $rev in *:*) flags=${rev#*:}; rev=${rev%%:*} ;; esac
  src=.
  if [ "$rev" != . ]; then
    src=$root/src/$label
    rm -rf "$src"
    mkdir -p "$src"
    git archive "$rev" | tar -x -C "$src"
  fi
  options=(-DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=OFF -DCMAKE_CXX_FLAGS="$flags")
  [ $windows = 1 ] && options+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-i686.cmake")
  # A fresh build folder: a cached configuration of another revision would outlive it.
  rm -rf "$root/build/$label"
  cmake -S "$src" -B "$root/build/$label" "${options[@]}" >/dev/null
  cmake --build "$root/build/$label" -j $jobs --target vesk_loc_ext >/dev/null
  exe=$root/build/$label/vesk_loc_ext
  [ $windows = 1 ] && exe=$exe.exe
  builds+=("$label=$exe")
done

mkdir -p $files
for n in 10 100000 600000; do $root/host/bench/make_bench_loc $n $files/strings_$n.loc; done

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
# The first build is given twice: how far two runs of one program drift apart shows how
# much of a saving the machine's noise could account for.
again="${builds[0]%%=*}_again=${builds[0]#*=}"
if [ $windows = 1 ]; then
  # As scripts/test_windows.sh: a prefix of its own, no debug output, no display; one
  # server kept running throughout, so that its start falls in no run's time.
  export WINEPREFIX="$PWD/$root/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
  unset DISPLAY WAYLAND_DISPLAY
  trap 'wineserver -k 2>/dev/null || true' EXIT
  mkdir -p "$WINEPREFIX"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  wineserver -p
  wineboot >/dev/null 2>&1
  $root/host/bench/bench_pairs --emulator wine "$rounds" $files/strings_600000.loc "${builds[0]}" "$again" \
    "${builds[@]:1}"
  echo "Wine's own start, in every figure above: the same on a file of 10 strings"
  $root/host/bench/bench_pairs --emulator wine 10 $files/strings_10.loc "${builds[@]}"
else
  $root/host/bench/bench_pairs "$rounds" $files/strings_600000.loc "${builds[0]}" "$again" "${builds[@]:1}"
  echo "callgrind, instructions of one run on the 100,000-string file:"
  for b in "${builds[@]}"; do
    out=$files/callgrind.${b%%=*}
    valgrind --tool=callgrind --callgrind-out-file="$out" "${b#*=}" $files/strings_100000.loc >/dev/null 2>"$out.log"
    printf '  %-24s %s\n' "${b%%=*}" "$(sed -n 's/^summary: *//p' "$out")"
  done
fi
