#!/usr/bin/env bash
# Builds the release tool, writes the benchmark's LOC files and times the tool on them;
# then counts the instructions of one whole run on the 100,000-string file.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh valgrind
build=build-bench
files=$build/files
cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build $build -j "$(nproc)" --target vesk_loc_ext make_bench_loc bench_run >/dev/null

mkdir -p $files
inputs=()
for n in 10000 100000 600000 1000000; do
  $build/bench/make_bench_loc $n $files/strings_$n.loc
  inputs+=($files/strings_$n.loc)
done

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
$build/bench/bench_run $build/vesk_loc_ext "${inputs[@]}"

valgrind --tool=callgrind --callgrind-out-file=$files/callgrind.out \
  $build/vesk_loc_ext $files/strings_100000.loc >/dev/null 2>$files/callgrind.log
instructions=$(sed -n 's/^summary: *//p' $files/callgrind.out)
out_bytes=$(stat -c %s $files/strings_100000_loc.xml)
awk -v i="$instructions" -v o="$out_bytes" \
  'BEGIN { printf "callgrind, 100,000-string file: %d instructions, %d output bytes, %.2f per output byte\n", i, o, i / o }'
echo "(annotated profile: callgrind_annotate $files/callgrind.out)"
