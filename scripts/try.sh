#!/usr/bin/env bash
# Builds the tool and runs it on the sample LOC file, showing the console and the XML.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" >/dev/null

rm -rf build/try && mkdir -p build/try
cp examples/sample.loc build/try/
cd build/try
echo "\$ vesk_loc_ext sample.loc"
status=0
../vesk_loc_ext sample.loc || status=$?
echo "(exit status $status)"
echo
echo "\$ cat sample_loc.xml"
cat sample_loc.xml
