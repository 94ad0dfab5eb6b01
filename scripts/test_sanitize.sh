#!/usr/bin/env bash
# Builds everything with clang under AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitize/, runs the tests there, then runs each fuzzer for 60 seconds with a fixed
# seed. Any sanitizer report or fuzzer finding fails the run. The input stream reads in
# blocks of 64 bytes here, so that the tests and the fuzzer's small inputs cross block
# edges everywhere.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh clang-14 libclang-rt-14-dev llvm-14 acl strace dpkg-dev
jobs=$(nproc)
build=build-sanitize
# pugixml is compiled here from Debian's source package, of the version the native build
# links, with the sanitizers and the fuzzer's coverage: a fault in the parser, or in how
# the packer hands it its buffer, is then reported, and its branches guide the fuzzer.
pugixml_source=$(bash scripts/fetch_pugixml_source.sh "$build/pugixml" | tail -n 1)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 -DVESK_WERROR=ON \
  -DVESK_SANITIZE=ON -DVESK_FUZZ=ON -DVESK_LOC_BLOCK_SIZE=64 -DVESK_PUGIXML_SOURCE_DIR="$pugixml_source" >/dev/null
cmake --build "$build" -j "$jobs"

# A report exits with a status of its own, so it fails a test even on the paths where the
# tool itself exits with 1. The tool's runs in the end-to-end tests inherit these, and
# those tests require an empty standard error.
export ASAN_OPTIONS=exitcode=86:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:exitcode=87:print_stacktrace=1
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# New inputs go to a scratch corpus; the committed seeds are only read. A finding (a
# crash, a report, a broken property, a leak, a slow or oversized run) ends a fuzzer with
# a failing status and is saved in the findings folder. Each target runs for 60 seconds:
# the conversion on LOC files, the packer on XML, the PO reader on PO files.
fuzz() {
  local target=$1 seeds=$2 what=$3
  local work="$build/fuzz/run/$target"
  rm -rf "$work" && mkdir -p "$work/corpus" "$work/findings"
  echo "Fuzzing $what for 60 seconds"
  if ! "$build/fuzz/$target" -seed=1 -max_total_time=60 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/findings/" "$work/corpus" "$seeds" >"$work/log" 2>&1; then
    tail -n 60 "$work/log"
    echo "The fuzzer found a fault; the input is in $work/findings" >&2
    exit 1
  fi
  grep -E "^INFO: +[0-9]+ files found|DONE|^stat::" "$work/log"
}
fuzz fuzz_convert fuzz/corpus "the conversion"
fuzz fuzz_pack fuzz/pack_corpus "the packer"
fuzz fuzz_po fuzz/po_corpus "the PO reader"
