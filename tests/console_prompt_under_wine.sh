#!/usr/bin/env bash
# The Windows program in a terminal of its own under Wine, where it is the only process on
# a console whose input and output are that terminal, as a program started from Explorer
# is: it ends with the prompt and waits, and what is typed then ends it at once with the
# run's own exit status, a Ctrl+C as well. The packer, so started, packs the two files
# dropped on it and refuses three, a third being no output the user chose; the PO writer
# refuses two, whose order Explorer does not take from the user, and takes two paths given
# from a command line.
#   console_prompt_under_wine.sh <wine> <vesk_loc_ext.exe> <sample.loc> [<vesk_loc_pack.exe>
#                                [<vesk_loc_po.exe>]]
# The terminal is a pseudo-terminal made by `script`. Wine's console rewrites the bytes on
# their way there (cursor escapes, a space as a cursor move, CR CR LF), so the text is
# compared, not the bytes.
set -uo pipefail

wine=$1
exe=$2
sample=$3
packer=${4:-}
po_writer=${5:-}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vesk_prompt.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp "$sample" "$scratch/sample.loc"
cd "$scratch" || exit 1

# Seconds a run may take in all: well below the prompt's own 60, so that a wait that a key
# does not end fails here, and CI never waits for it.
run_limit=30
failures=0

now_ns() { date +%s%N; }

# The terminal's text: cursor moves forward become spaces, other escapes and CRs go.
terminal_text() {
  perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; s/\e\][^\a]*\a//g; tr/\r//d' "$1"
}

# Types `key` (printf format) once the prompt is on the terminal, and keeps the terminal's
# input open until the program has ended, as a user's keyboard stays.
feed_after_prompt() {
  local key=$1 deadline=$(($(date +%s) + run_limit))
  while [ ! -e ended ] && [ "$(date +%s)" -lt "$deadline" ]; do
    if terminal_text terminal.txt | grep -q "Press any key to close this window."; then
      now_ns >fed
      printf "$key"
      break
    fi
    sleep 0.1
  done
  while [ ! -e ended ] && [ "$(date +%s)" -lt "$deadline" ]; do sleep 0.1; done
}

# check <name> <key> <expected exit status> <expected lines after the banner> [arguments...]
# The program is $exe, titled $title.
title="Vesk LOC files extractor"
check() {
  local name=$1 key=$2 want_status=$3 want_line=$4
  shift 4
  rm -f terminal.txt fed ended program.pid
  : >terminal.txt
  # The program's end is taken inside the terminal the moment it exits, so that what is
  # timed, from the key to that end, is the program and not this feeding pipeline. It runs
  # in the foreground: a job in the background would ignore SIGINT, which Wine takes as
  # Ctrl+C being turned off.
  local inner='bash -c "echo \$\$ >program.pid; exec \"\$@\"" program "$@"; echo "$? $(date +%s%N)" >ended'
  feed_after_prompt "$key" |
    SHELL=/bin/bash timeout -k 5 "$run_limit" script -q -f -e -c "$(printf '%q ' bash -c "$inner" run "$wine" "$exe" "$@")" \
      /dev/null >terminal.txt
  # A program that outlived its terminal would wait out its 60 seconds.
  if [ ! -e ended ] && [ -s program.pid ]; then kill -9 "$(cat program.pid)" 2>/dev/null; fi

  local problems=()
  local expected
  expected=$(printf '\n%s\n--------------------------\n\n%s\n\nPress any key to close this window.' \
    "$title" "$want_line")
  local seen
  seen=$(terminal_text terminal.txt)  # without the empty lines at its end
  [ "$seen" == "$expected" ] || problems+=("terminal text differs")
  if [ ! -e ended ]; then
    problems+=("the program did not end within $run_limit s")
  else
    local status end_ns
    read -r status end_ns <ended
    [ "$status" == "$want_status" ] || problems+=("exit status $status, expected $want_status")
    if [ ! -e fed ]; then
      problems+=("no prompt to answer")
    else
      local waited_ms=$(((end_ns - $(cat fed)) / 1000000))
      # Ended by the key: after it, and long before the prompt's time-out.
      [ "$waited_ms" -ge 0 ] || problems+=("ended $((-waited_ms)) ms before the key came")
      [ "$waited_ms" -lt 10000 ] || problems+=("ended $waited_ms ms after the key")
    fi
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok: $name"
  else
    failures=$((failures + 1))
    echo "FAILED: $name: ${problems[*]}"
    echo "--- terminal text:"
    terminal_text terminal.txt
    echo "--- expected:"
    echo "$expected"
  fi
}

check "a converted file waits for a key" x 0 "File extracted successefully!" sample.loc
check "a failed run waits for a key and keeps its status" ' ' 1 "Too many arguments!" a.loc b.loc
check "Ctrl+C during the wait keeps the run's status" '\003' 0 "File extracted successefully!" sample.loc
check "Ctrl+C after a failure keeps the run's status" '\003' 1 "Impossible to open input file!" missing.loc

# The run's XML is there as after any run.
[ -s sample_loc.xml ] || {
  echo "FAILED: no sample_loc.xml"
  failures=$((failures + 1))
}
if [ -n "$packer" ] && [ -s sample_loc.xml ]; then
  exe=$packer
  title="Vesk LOC files packer"
  # A third file dropped with the pair, which packing would replace: bytes of its own.
  printf 'a backup' >backup.loc
  cp backup.loc backup.want
  check "two files dropped on the packer are packed" x 0 \
    $'Strings changed: 0 (in place: 0, moved: 0); bytes added: 0\nFile packed successfully: nothing changed!' \
    sample_loc.xml sample.loc
  cmp -s sample.loc sample.loc.new || {
    echo "FAILED: sample.loc.new is not a copy of sample.loc"
    failures=$((failures + 1))
  }
  rm -f sample.loc.new
  check "three files dropped on the packer are refused" x 1 \
    "Three files dropped: drop the LOC file and its XML only!" sample.loc sample_loc.xml backup.loc
  cmp -s backup.loc backup.want && [ ! -e sample.loc.new ] || {
    echo "FAILED: three files dropped changed the folder"
    failures=$((failures + 1))
  }
fi
if [ -n "$po_writer" ]; then
  exe=$po_writer
  title="Vesk LOC files PO writer"
  mkdir pair
  cp sample.loc pair/source.loc
  cp sample.loc pair/translated.loc
  folder_state() { (cd pair && find . -printf '%p %s %T@\n' | sort && md5sum ./*); }
  before=$(folder_state)
  check "two files dropped on the PO writer are refused" x 1 \
    "Two files dropped: give the source LOC file first, from a command line!" pair/source.loc pair/translated.loc
  [ "$(folder_state)" == "$before" ] || {
    echo "FAILED: two files dropped on the PO writer changed their folder"
    failures=$((failures + 1))
  }
  # From a command line, here with the output into a pipe, the program has no console of its
  # own: both paths are taken, the first as the source.
  out=$("$wine" "$exe" pair/source.loc pair/translated.loc </dev/null 2>&1 | tr -d '\r')
  if [[ "$out" != *"$title"* || "$out" == *"Two files dropped"* ]]; then
    echo "FAILED: two paths given to the PO writer from a command line are not taken:"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok: two paths given to the PO writer from a command line are taken"
  fi
fi
exit $((failures > 0))
