#!/usr/bin/env bash
# Builds both programs and shows the whole round trip on the sample LOC file: extract it,
# change one string of each kind in the XML, pack it into a new LOC file, and extract that.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" >/dev/null

rm -rf build/try && mkdir -p build/try
cp examples/sample.loc build/try/
cd build/try

# The XML holds the LOC file's bytes as they are, to be read as Windows-1252; shown through
# iconv, a UTF-8 terminal displays them as the characters they are (the sample's "é").
show() {
  echo "\$ iconv -f WINDOWS-1252 -t UTF-8 $1"
  iconv -f WINDOWS-1252 -t UTF-8 "$1"
}
run() {
  echo "\$ $*"
  local status=0
  "$@" || status=$?
  echo "(exit status $status)"
  echo
}

echo "(The XML files are shown converted from Windows-1252 to UTF-8 for this terminal.)"
echo
run ../vesk_loc_ext sample.loc
show sample_loc.xml

# Texts of both kinds changed, as a translator would in an editor set to Windows-1252: a
# codes text gets an accented letter (the byte 0xE8) and grows, so it moves to the end of
# the file; another gets shorter and stays in its place; a sub-directory text gets the euro
# sign (the byte 0x80) and a character reference to one beyond Windows-1252, U+0141.
sed -e 's|>Options<|>Param\xe8tres<|' -e 's|>Quit<|>Fin<|' -e 's|>Health<|>Sant\xe9 \x80 \&#x141;<|' \
  sample_loc.xml >edited.xml
echo
echo "Edited: \"Options\" becomes \"Paramètres\", \"Quit\" becomes \"Fin\", \"Health\" becomes"
echo "\"Santé € Ł\" (Ł written &#x141;)."
echo
run ../vesk_loc_pack sample.loc edited.xml
run ../vesk_loc_ext sample.loc.new
show sample_loc.new.xml
echo
echo "The sub-directory text holds each character's UTF-16 unit whole (€ as the bytes AC 20,"
echo "Ł as 41 01); the extractor shows only the low byte of each, so they read back as ¬ and A."
