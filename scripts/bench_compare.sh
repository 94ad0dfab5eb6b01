#!/usr/bin/env bash
# Compares release builds of one of the programs, made from different commits or with
# different compiler flags, by their CPU time in interleaved rounds on the benchmark's
# 600,000-string file, then by the instructions of one run on the 100,000-string file. With
# --windows it compares 32-bit Windows programs instead, run under Wine.
#   bash scripts/bench_compare.sh [--windows] [--program NAME] [--rounds N] LABEL=REV[:FLAGS]...
# REV is a git revision, or "." for the working tree as it is; FLAGS are compiler flags added
# to that build's. The first build is the one the others are measured against. NAME is what
# is run (40 rounds by default, 20 for the packer):
#   extract        vesk_loc_ext on the LOC file (the default)
#   pack           vesk_loc_pack on the LOC file and its XML with every text changed
#   pack-unedited  vesk_loc_pack on the LOC file and its unedited XML
#   pack-po        vesk_loc_pack on the LOC file and a PO file that translates every text
#   po             vesk_loc_po writing the LOC file's template
# The XML and PO files are made once, by the first build (under --windows, by the working
# tree's Linux build), so that every build reads the same bytes.
#   bash scripts/bench_compare.sh before=HEAD~1 after=.
#   bash scripts/bench_compare.sh --program pack before=HEAD~1 after=.
#   bash scripts/bench_compare.sh --windows sse2=.:-msse2 i686=.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: bash scripts/bench_compare.sh [--windows] [--program extract|pack|pack-unedited|pack-po|po] [--rounds N] LABEL=REV[:FLAGS]..."
windows=0
program=extract
rounds=
while [ $# -gt 0 ]; do
  case $1 in
    --windows) windows=1 ;;
    --program) program=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    *) break ;;
  esac
  shift
done
# The program compared, and the programs that make its inputs.
case $program in
  extract) target=vesk_loc_ext makers=() ;;
  pack | pack-unedited) target=vesk_loc_pack makers=(vesk_loc_ext) ;;
  pack-po) target=vesk_loc_pack makers=(vesk_loc_ext vesk_loc_pack vesk_loc_po) ;;
  po) target=vesk_loc_po makers=() ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
if [ $# -lt 1 ]; then
  echo "$usage" >&2
  exit 2
fi
[ -n "$rounds" ] || case $program in pack*) rounds=20 ;; *) rounds=40 ;; esac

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

# Builds the targets named in one build folder, one by one, so that a revision without one of
# them is told by its name: build_targets LABEL REV FOLDER TARGET...
build_targets() {
  local label=$1 rev=$2 dir=$3 t log
  shift 3
  for t in "$@"; do
    if ! log=$(cmake --build "$dir" -j $jobs --target "$t" 2>&1); then
      if grep -q "No rule to make target\|unknown target" <<<"$log"; then
        echo "$label ($rev) has no target $t, which --program $program needs" >&2
      else
        echo "$label ($rev): building $t failed:" >&2
        tail -n 20 <<<"$log" >&2
      fi
      exit 1
    fi
  done
}

# The generators and the runner come from the working tree; under --windows, the programs
# that make the inputs too.
cmake -S . -B $root/host -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build $root/host -j $jobs --target make_bench_loc make_edited_xml bench_pairs >/dev/null
maker=$root/host
[ $windows = 1 ] && build_targets host . $maker "${makers[@]}"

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
  build_targets "$label" "$rev" "$root/build/$label" $target
  if [ ${#builds[@]} = 0 ] && [ $windows = 0 ]; then
    maker=$root/build/$label
    build_targets "$label" "$rev" $maker "${makers[@]}"
  fi
  exe=$root/build/$label/$target
  [ $windows = 1 ] && exe=$exe.exe
  builds+=("$label=$exe")
done

# The inputs, and the command line that each build runs on the file of N strings: the
# arguments after the program in args, the file it writes (removed before each run) in out.
mkdir -p $files
for n in 10 100000 600000; do
  loc=$files/strings_$n.loc
  $root/host/bench/make_bench_loc $n $loc
  rm -f $files/strings_${n}_loc.xml
  case $program in pack*)
    $maker/vesk_loc_ext $loc >/dev/null
    $root/host/bench/make_edited_xml $files/strings_${n}_loc.xml $files/strings_${n}_edited.xml >/dev/null ;;
  esac
  if [ $program = pack-po ]; then
    rm -f $files/translated_$n.loc $files/translated_$n.loc.po
    $maker/vesk_loc_pack $loc $files/strings_${n}_edited.xml $files/translated_$n.loc >/dev/null
    $maker/vesk_loc_po $loc $files/translated_$n.loc >/dev/null
  fi
done
command_line() {
  local loc=$files/strings_$1.loc
  out=$files/packed_$1.loc
  case $program in
    extract) args=($loc) out=$files/strings_$1_loc.xml ;;
    pack) args=($loc $files/strings_$1_edited.xml $out) ;;
    pack-unedited) args=($loc $files/strings_$1_loc.xml $out) ;;
    pack-po) args=($loc $files/translated_$1.loc.po $out) ;;
    po) args=($loc) out=$loc.pot ;;
  esac
}

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
# The first build is given twice: how far two runs of one program drift apart shows how
# much of a saving the machine's noise could account for.
again="${builds[0]%%=*}_again=${builds[0]#*=}"
if [ $windows = 1 ]; then
  # As scripts/test_windows.sh: a prefix of its own, no debug output, no display; one
  # server kept running throughout, so that its start falls in no run's time.
  source scripts/wine_prefix.sh
  trap 'wineserver -k 2>/dev/null || true' EXIT
  start_wine "$PWD/$root/wineprefix"
  command_line 600000
  $root/host/bench/bench_pairs --emulator wine --output $out "$rounds" "${builds[0]}" "$again" "${builds[@]:1}" \
    -- "${args[@]}"
  echo "Wine's own start, in every figure above: the same on a file of 10 strings"
  command_line 10
  $root/host/bench/bench_pairs --emulator wine --output $out 10 "${builds[@]}" -- "${args[@]}"
else
  command_line 600000
  $root/host/bench/bench_pairs --output $out "$rounds" "${builds[0]}" "$again" "${builds[@]:1}" -- "${args[@]}"
  echo "callgrind, instructions of one run on the 100,000-string file:"
  command_line 100000
  for b in "${builds[@]}"; do
    profile=$files/callgrind.${b%%=*}
    rm -f $out
    valgrind --tool=callgrind --callgrind-out-file="$profile" "${b#*=}" "${args[@]}" >/dev/null 2>"$profile.log"
    printf '  %-24s %s\n' "${b%%=*}" "$(sed -n 's/^summary: *//p' "$profile")"
  done
fi
