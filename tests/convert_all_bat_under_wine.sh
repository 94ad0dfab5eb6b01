#!/usr/bin/env bash
# The .bat file of the Windows README, taken from docs/windows-readme.txt as a user copies
# it, run by Wine's cmd over folders of LOC files: with the tool's path changed to the
# built program, as the README asks, every LOC file is converted, a name that only starts
# with ".loc" (readme.locale, which "*.loc" finds through its 8.3 name) is skipped, a file
# that fails is reported and the .bat ends with status 1; with a program in the tool's
# place that ends as one stopped by Ctrl+C does, the .bat reports it and ends with status 1.
# Wine's cmd does not leave a "for" block on "goto", so stopping at the first failure
# cannot be shown here.
#   convert_all_bat_under_wine.sh <wine> <vesk_loc_ext.exe> <stand-in.exe> <windows-readme.txt> <sample.loc>
set -uo pipefail

wine=$1
exe=$2
stopped=$3
readme=$4
sample=$5
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vesk_bat.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The indented block that starts with "@echo off", without its indent.
bat=$(awk '/^    @echo off\r?$/ { on = 1 } on && !/^    / { exit } on { sub(/^    /, ""); sub(/\r$/, ""); print }' \
  "$readme")
tool_in_readme='"C:\Tools\vesk_loc_ext\vesk_loc_ext.exe"'
[ "$(grep -cF "$tool_in_readme" <<<"$bat")" -eq 1 ] || {
  echo "FAILED: no .bat naming $tool_in_readme once in $readme"
  exit 1
}

windows_path() { "$wine" winepath.exe -w "$1" 2>/dev/null | tr -d '\r'; }

# make_bat <folder> <program>: the README's .bat in <folder>, with CR LF line ends as
# Notepad saves it and <program> in the tool's place.
make_bat() {
  local program
  program="\"$(windows_path "$2")\""
  mkdir -p "$1"
  while IFS= read -r line; do
    printf '%s\r\n' "${line/"$tool_in_readme"/$program}"
  done <<<"$bat" >"$1/convert_all.bat"
}

# run_bat <folder>: runs the .bat there; its console text (without CRs) in $out, its exit
# status in $status.
run_bat() {
  (cd "$1" && timeout -k 5 120 "$wine" cmd /c convert_all.bat </dev/null >"$scratch/console.txt" 2>&1)
  status=$?
  out=$(tr -d '\r' <"$scratch/console.txt")
}

# expect <case> <what> <condition...>
expect() {
  local name=$1 what=$2
  shift 2
  "$@" || fail "$name: $what"
}
has_line() { grep -qxF "$1" <<<"$out"; }
lacks_line() { ! has_line "$1"; }

# Every file converted; readme.locale, a LOC file too, is left alone.
dir=$scratch/converted
make_bat "$dir" "$exe"
cp "$sample" "$dir/english.loc"
cp "$sample" "$dir/french.loc"
cp "$sample" "$dir/readme.locale"
run_bat "$dir"
expect converted "exit status $status, expected 0" test "$status" -eq 0
expect converted "no \"All files converted.\"" has_line "All files converted."
expect converted "english_loc.xml missing" test -s "$dir/english_loc.xml"
expect converted "french_loc.xml missing" test -s "$dir/french_loc.xml"
expect converted "readme.locale converted" test ! -e "$dir/readme_locale.xml"

# A file that is no LOC file fails and is reported.
dir=$scratch/broken
make_bat "$dir" "$exe"
cp "$sample" "$dir/english.loc"
printf 'not a LOC file\r\n' >"$dir/broken.loc"
cp "$sample" "$dir/readme.locale"
run_bat "$dir"
expect broken "exit status $status, expected 1" test "$status" -eq 1
expect broken "no \"Unkown file type!\"" has_line "Unkown file type!"
expect broken "broken.loc not reported" has_line "Conversion of broken.loc failed."
expect broken "\"All files converted.\" after a failure" lacks_line "All files converted."
expect broken "english_loc.xml missing" test -s "$dir/english_loc.xml"
expect broken "readme.locale converted" test ! -e "$dir/readme_locale.xml"

# A run ended as by Ctrl+C (status 0xC000013A, negative for ERRORLEVEL) is no success.
dir=$scratch/stopped
make_bat "$dir" "$stopped"
cp "$sample" "$dir/english.loc"
run_bat "$dir"
expect stopped "exit status $status, expected 1" test "$status" -eq 1
expect stopped "english.loc not reported as stopped" has_line "Conversion of english.loc was stopped."
expect stopped "\"All files converted.\" after a stopped run" lacks_line "All files converted."

if [ "$failures" -gt 0 ]; then
  echo "--- the .bat file:"
  echo "$bat"
  exit 1
fi
echo "ok: the README's .bat converts, skips readme.locale and fails on a broken file and on Ctrl+C"
