#!/usr/bin/env bash
# Builds the release tool, writes the benchmark's LOC files and times the tool on them;
# then times the packer on the 600,000-string file next to the extractor and pugixml's own
# load of its XML, the PO writer's template next to the extractor, the packer given a fully
# translated PO file next to the same changes given in the XML, and checks the packer's
# targets against those figures; times the packer on every file, unedited and with every
# text changed; takes the packer's peak memory with one text changed to about 100 MB; and
# counts the instructions of one whole run on the 100,000-string file.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh valgrind
build=build-bench
files=$build/files
cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build $build -j "$(nproc)" \
  --target vesk_loc_ext vesk_loc_pack vesk_loc_po make_bench_loc bench_run bench_command bench_xml_parse \
  make_edited_xml make_long_text_xml bench_po_read >/dev/null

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
extractor=$($build/bench/bench_command "extractor" $build/vesk_loc_ext $big)
echo "$extractor"
xml_load=$($build/bench/bench_command "pugixml load of the XML alone" $build/bench/bench_xml_parse $big_xml)
echo "$xml_load"
$build/bench/bench_xml_parse $big_xml | sed "s/^/  one load, timed in the process: /"
# A packer that only prints its usage, or fails on these files, is reported and skipped.
packer=
pack_check=$($build/vesk_loc_pack $big $big_xml $files/packed.loc || true)
if grep -q "Usage: vesk_loc_pack" <<<"$pack_check"; then
  echo "packer: prints its usage only; its runs are skipped"
elif ! $build/vesk_loc_pack $big $edited_xml $files/packed_edited.loc >/dev/null; then
  echo "packer: fails on these files; its runs are skipped:"
  $build/vesk_loc_pack $big $edited_xml $files/packed_edited.loc | tail -n +5 || true
else
  packer=ok
  cmp -s $big $files/packed.loc || echo "packer: the unedited XML did not give the LOC file back" >&2
  pack_unedited=$($build/bench/bench_command "packer, unedited XML" $build/vesk_loc_pack $big $big_xml $files/packed.loc)
  echo "$pack_unedited"
  pack_edited=$($build/bench/bench_command "packer, every text changed" \
    $build/vesk_loc_pack $big $edited_xml $files/packed_edited.loc)
  echo "$pack_edited"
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
  $build/bench/bench_command --output $files/packed_edited.loc.po "PO writer, paired with a translation" \
    $build/vesk_loc_po $big $files/packed_edited.loc
  pack_po=$($build/bench/bench_command "packer, fully translated PO" \
    $build/vesk_loc_pack $big $files/packed_edited.loc.po $files/packed_po.loc)
  echo "$pack_po"
  cmp -s $files/packed_po.loc $files/packed_edited.loc ||
    echo "packer: the PO file did not give the file that the XML gave" >&2
  echo "  template $(stat -c %s $big.pot) bytes, PO file $(stat -c %s $files/packed_edited.loc.po) bytes"
fi

# A row's figures: wall ms, CPU ms, peak RSS MiB (its last three fields).
figure() { awk -v k="$2" '{ print $(NF - 3 + k) }' <<<"$1"; }
# One target: LABEL MEASURED TARGET HOW, met when the measured figure is at most the target.
target() {
  awk -v l="$1" -v m="$2" -v t="$3" -v h="$4" \
    'BEGIN { printf "  %-34s %9.1f / %9.1f  %s: %s\n", l, m, t, h, (m <= t ? "met" : "not met") }'
}

# The packer's targets on the 600,000-string file, from the rows above: with every text
# changed, at most 1.25 times the XML's load alone plus the extractor's run, and at most the
# load's peak memory plus twice the LOC file's size; with the unedited XML, at most the load
# plus the extractor; given the fully translated PO file, no slower and no larger than the
# same changes given in the XML.
if [ "$packer" = ok ]; then
  load_ms=$(figure "$xml_load" 1)
  ext_ms=$(figure "$extractor" 1)
  load_mib=$(figure "$xml_load" 3)
  loc_mib=$(awk -v b="$(stat -c %s $big)" 'BEGIN { print b / 1048576 }')
  echo "The packer's targets, 600,000-string file (measured / target):"
  target "every text changed, wall ms" "$(figure "$pack_edited" 1)" \
    "$(awk -v a="$load_ms" -v b="$ext_ms" 'BEGIN { print 1.25 * (a + b) }')" "1.25 x (XML load + extractor)"
  target "every text changed, peak RSS MiB" "$(figure "$pack_edited" 3)" \
    "$(awk -v a="$load_mib" -v b="$loc_mib" 'BEGIN { print a + 2 * b }')" "XML load + 2 x LOC file"
  target "unedited XML, wall ms" "$(figure "$pack_unedited" 1)" \
    "$(awk -v a="$load_ms" -v b="$ext_ms" 'BEGIN { print a + b }')" "1.0 x (XML load + extractor)"
  target "unedited XML, peak RSS MiB" "$(figure "$pack_unedited" 3)" \
    "$(awk -v a="$load_mib" -v b="$loc_mib" 'BEGIN { print a + 2 * b }')" "XML load + 2 x LOC file"
  if [ -n "${pack_po:-}" ]; then
    target "fully translated PO, wall ms" "$(figure "$pack_po" 1)" "$(figure "$pack_edited" 1)" \
      "every text changed in the XML"
    target "fully translated PO, peak RSS MiB" "$(figure "$pack_po" 3)" "$(figure "$pack_edited" 3)" \
      "every text changed in the XML"
  fi
fi

# The packer on every file, with its unedited XML and with every text changed, so that a
# bend in its growth shows: medians of 5 runs after a warm-up, per string too.
if [ "$packer" = ok ]; then
  echo "The packer by size:"
  printf '%-40s %9s %9s %9s %9s\n' "" "wall ms" "cpu ms" "RSS MiB" "us/string"
  for n in 10000 100000 600000 1000000; do
    loc=$files/strings_$n.loc
    [ -f $files/strings_${n}_loc.xml ] || $build/vesk_loc_ext $loc >/dev/null
    strings=$($build/bench/make_edited_xml $files/strings_${n}_loc.xml $files/strings_${n}_edited.xml |
      sed -n 's/ strings changed$//p')
    $build/bench/bench_command --strings "$strings" "$strings strings, unedited XML" \
      $build/vesk_loc_pack $loc $files/strings_${n}_loc.xml $files/packed_$n.loc
    $build/bench/bench_command --strings "$strings" "$strings strings, every text changed" \
      $build/vesk_loc_pack $loc $files/strings_${n}_edited.xml $files/packed_$n.loc
    [ $n = 600000 ] || rm -f $files/strings_${n}_edited.xml
  done
  rm -f $files/packed_*0.loc
fi

# One text changed to about 100 MB of new text, in the codes table and in a two-byte
# (sub-directory) table of the 10,000-string file: the packer's peak memory against the
# same file's unedited XML plus the text's bytes in the XML and its new bytes in the LOC
# file (one per character in the codes table, two in a sub-directory). A packer that fails
# (on a small machine, "Not enough memory!") is reported with its line.
if [ "$packer" = ok ]; then
  small=$files/strings_10000.loc
  small_xml=$files/strings_10000_loc.xml
  echo "One text of about 100 MB changed, 10,000-string file:"
  printf '%-40s %9s %9s %9s\n' "" "wall ms" "cpu ms" "RSS MiB"
  unedited=$($build/bench/bench_command --runs 3 "unedited XML" $build/vesk_loc_pack $small $small_xml $files/long.loc)
  echo "$unedited"
  for table in codes subdir; do
    long_xml=$files/long_$table.xml
    made=$($build/bench/make_long_text_xml $small_xml $long_xml $table 100000000)
    bytes=${made%% bytes*}
    characters=$(sed 's/.* bytes, \([0-9]*\) characters/\1/' <<<"$made")
    per=1 name="codes table"
    [ $table = subdir ] && per=2 name="two-byte table"
    if row=$($build/bench/bench_command --runs 3 "$name, the long text" \
      $build/vesk_loc_pack $small $long_xml $files/long.loc 2>/dev/null); then
      echo "$row"
      target "  peak RSS MiB" "$(figure "$row" 3)" \
        "$(awk -v u="$(figure "$unedited" 3)" -v n="$bytes" -v c="$characters" -v p=$per \
          'BEGIN { print u + (n + p * c) / 1048576 }')" \
        "unedited + $bytes XML bytes + $((per * characters)) LOC bytes"
    else
      echo "$name, the long text: the packer failed: $($build/vesk_loc_pack $small $long_xml $files/long.loc |
        tr -d '\r' | tail -n 1 || true)"
    fi
    rm -f $long_xml $files/long.loc
  done
fi

valgrind --tool=callgrind --callgrind-out-file=$files/callgrind.out \
  $build/vesk_loc_ext $files/strings_100000.loc >/dev/null 2>$files/callgrind.log
instructions=$(sed -n 's/^summary: *//p' $files/callgrind.out)
out_bytes=$(stat -c %s $files/strings_100000_loc.xml)
awk -v i="$instructions" -v o="$out_bytes" \
  'BEGIN { printf "callgrind, 100,000-string file: %d instructions, %d output bytes, %.2f per output byte\n", i, o, i / o }'
echo "(annotated profile: callgrind_annotate $files/callgrind.out)"
