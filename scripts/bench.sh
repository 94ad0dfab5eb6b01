#!/usr/bin/env bash
# Builds the release tool, writes the benchmark's LOC files and times the tool on them;
# then times the packer on the 600,000-string file next to the extractor and pugixml's own
# load of its XML, the PO writer's template next to the extractor, the packer given a fully
# translated PO file next to the same changes given in the XML, and counts the instructions of one whole run on the 100,000-string file.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh valgrind
build=build-bench
files=$build/files
cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build $build -j "$(nproc)" \
  --target vesk_loc_ext vesk_loc_pack vesk_loc_po make_bench_loc bench_run bench_command bench_xml_parse \
  make_edited_xml bench_po_read >/dev/null

mkdir -p $files
inputs=()
for n in 10000 100000 600000 1000000; do
  $build/bench/make_bench_loc $n $files/strings_$n.loc
  inputs+=($files/strings_$n.loc)
done

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
$build/bench/bench_run $build/vesk_loc_ext "${inputs[@]}"

# The packer on the 600,000-string file, with its unedited XML and with every text changed
# (half longer, half shorter), next to the extractor's run and pugixml's load of the same
# XML alone, in the same run: medians of 5 runs after a warm-up, peak RSS the largest.
big=$files/strings_600000.loc
big_xml=$files/strings_600000_loc.xml
edited_xml=$files/strings_600000_edited.xml
$build/vesk_loc_ext $big >/dev/null
$build/bench/make_edited_xml $big_xml $edited_xml >/dev/null
echo "600,000-string file ($(stat -c %s $big) bytes, XML $(stat -c %s $big_xml) bytes):"
printf '%-40s %9s %9s %9s\n' "" "wall ms" "cpu ms" "RSS MiB"
$build/bench/bench_command "extractor" $build/vesk_loc_ext $big
$build/bench/bench_command "pugixml load of the XML alone" $build/bench/bench_xml_parse $big_xml
$build/bench/bench_xml_parse $big_xml | sed "s/^/  one load, timed in the process: /"
# A packer that only prints its usage, or fails on these files, is reported and skipped.
pack_check=$($build/vesk_loc_pack $big $big_xml $files/packed.loc || true)
if grep -q "Usage: vesk_loc_pack" <<<"$pack_check"; then
  echo "packer: prints its usage only; its runs are skipped"
elif ! $build/vesk_loc_pack $big $edited_xml $files/packed_edited.loc >/dev/null; then
  echo "packer: fails on these files; its runs are skipped:"
  $build/vesk_loc_pack $big $edited_xml $files/packed_edited.loc | tail -n +5 || true
else
  cmp -s $big $files/packed.loc || echo "packer: the unedited XML did not give the LOC file back" >&2
  $build/bench/bench_command "packer, unedited XML" $build/vesk_loc_pack $big $big_xml $files/packed.loc
  $build/bench/bench_command "packer, every text changed" $build/vesk_loc_pack $big $edited_xml $files/packed_edited.loc
fi

# The PO reader on a PO file of 600,000 messages: the whole run, and one read timed in it.
big_po=$files/messages_600000.po
$build/bench/bench_po_read --make 600000 $big_po
echo "600,000-message PO file ($(stat -c %s $big_po) bytes):"
$build/bench/bench_command "PO reader, read and run" $build/bench/bench_po_read $big_po
$build/bench/bench_po_read $big_po | sed "s/^/  one read, timed in the process: /"

# The PO writer's template of the same file, next to the extractor above (target: at most
# 1.2 times its wall time and peak memory); the PO file that pairs the file with the one
# packed from the edited XML, a translation of every text; and the packer given that PO
# file, next to the XML's every-text-changed pack above (target: no slower, no larger),
# which must give the same file.
if [ -x $build/vesk_loc_po ] && [ -f $files/packed_edited.loc ]; then
  $build/bench/bench_command "PO writer, template" $build/vesk_loc_po $big
  $build/bench/bench_command "PO writer, paired with a translation" $build/vesk_loc_po $big $files/packed_edited.loc
  $build/bench/bench_command "packer, fully translated PO" \
    $build/vesk_loc_pack $big $files/packed_edited.loc.po $files/packed_po.loc
  cmp -s $files/packed_po.loc $files/packed_edited.loc ||
    echo "packer: the PO file did not give the file that the XML gave" >&2
  echo "  template $(stat -c %s $big.pot) bytes, PO file $(stat -c %s $files/packed_edited.loc.po) bytes"
fi

valgrind --tool=callgrind --callgrind-out-file=$files/callgrind.out \
  $build/vesk_loc_ext $files/strings_100000.loc >/dev/null 2>$files/callgrind.log
instructions=$(sed -n 's/^summary: *//p' $files/callgrind.out)
out_bytes=$(stat -c %s $files/strings_100000_loc.xml)
awk -v i="$instructions" -v o="$out_bytes" \
  'BEGIN { printf "callgrind, 100,000-string file: %d instructions, %d output bytes, %.2f per output byte\n", i, o, i / o }'
echo "(annotated profile: callgrind_annotate $files/callgrind.out)"
