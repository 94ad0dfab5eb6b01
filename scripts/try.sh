#!/usr/bin/env bash
# Builds the three programs and shows the whole round trip on the sample LOC file: extract
# it, change one string of each kind in the XML, pack it into a new LOC file, and extract
# that; then the same with PO files: the sample's template, a French translation packed,
# and that translation carried over to the game's update by gettext's msgmerge.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh gettext
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" >/dev/null

rm -rf build/try && mkdir -p build/try
cp examples/sample.loc examples/sample_update.loc build/try/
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

echo
echo "==== Translating with PO files ===="
echo
run ../vesk_loc_po sample.loc
echo "\$ cat sample.loc.pot"
cat sample.loc.pot
echo

# A translator's work, as an editor saves it: three strings translated (one of them a
# sub-directory text, with letters beyond Windows-1252), the rest left empty.
awk '
  /^msgid / { id = $0 }
  /^msgstr ""$/ {
    if (id == "msgid \"Options\"") $0 = "msgstr \"Param\303\250tres\""
    if (id == "msgid \"Quit\"") $0 = "msgstr \"Quitter\""
    if (id == "msgid \"Health\"") $0 = "msgstr \"Zdrowie \305\201\""
  }
  { print }' sample.loc.pot >fr.po
echo "Translated in fr.po: \"Options\" as \"Paramètres\", \"Quit\" as \"Quitter\", \"Health\" as \"Zdrowie Ł\"."
echo
run msgfmt --check --statistics -o /dev/null fr.po
run ../vesk_loc_pack sample.loc fr.po french.loc
run ../vesk_loc_po sample.loc french.loc
echo "(french.loc.po: the same translation, made from the packed file and the original.)"
echo

# The game's update: "Load game" removed, "Options" rewritten as "Game options", "Credits" and a help text
# added. Its template, and msgmerge carrying the translation over: the rewritten source
# comes back fuzzy and is not applied until the translator confirms it.
run ../vesk_loc_po sample_update.loc
run msgmerge --quiet -o fr_update.po fr.po sample_update.loc.pot
echo "\$ grep -B1 -A4 fuzzy fr_update.po"
grep -B1 -A4 fuzzy fr_update.po || true
echo
run ../vesk_loc_pack sample_update.loc fr_update.po french_update.loc
run ../vesk_loc_ext french_update.loc
show french_update_loc.xml
