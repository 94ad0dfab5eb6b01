#!/usr/bin/env bash
# Finds by bisection, under Wine, how large an edit the 32-bit Windows packer packs: the
# longest text of a codes table edited throughout, the longest text of a sub-directory table
# edited throughout, and the most entries of a codes table that share one text of 1,000,000
# characters, every appearance edited alike. Each edit changes every character ('x' to 'y'),
# so that a text keeps its length. On the PO route it finds the longest codes text, edited
# throughout, that the packer packs from a PO file of one message (po), and the longest codes
# text whose template the PO writer writes (template). The Linux programs run on the smallest
# files first, which shows that the files are made right (the PO file's message applies, the
# template holds the text's message); the bounds lie within what the LOC format and the
# packer's 2 GiB of XML allow, so that a limit found is the Windows program's.
#   scripts/windows_limits.sh [codes] [pairs] [shared] [po] [template]  (all when none named)
#   scripts/windows_limits.sh trace codes|pairs|po|template <characters> <entries>
# The second form runs the Windows program once on such files and lists the large blocks of
# address space that it takes and gives back, in order.
# Needs build-test (scripts/test.sh) and build-win (scripts/test_windows.sh). The files of a
# probe (up to 4 GB) go to a folder in /tmp that is removed at the end; set VESK_LIMITS_DIR
# to use another folder. Each probe prints its size and whether it packed.
set -euo pipefail
cd "$(dirname "$0")/.."

windows_build="$PWD/build-win"
linux_build="$PWD/build-test"
for f in "$windows_build"/vesk_loc_{pack,po}.exe "$linux_build"/vesk_loc_{pack,po}; do
  [ -x "$f" ] || { echo "missing $f: build it first" >&2; exit 2; }
done

source scripts/wine_prefix.sh
work=$(mktemp -d "${VESK_LIMITS_DIR:-/tmp}/vesk_limits-XXXXXX")
trap 'rm -rf "$work"; wineserver -k 2>/dev/null || true' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
start_wine "$PWD/build-win/wineprefix"

# Writes english.loc and its edit into $work: `kind` codes (one text in the codes table) or
# pairs (one two-byte text in the sub-directory table EN, after an empty codes table), of
# `chars` characters, named by `entries` entries with the ids 0, 1, ..., edited in
# english_loc.xml; po, a codes text as with codes, edited in english.po, whose one message
# (msgctxt "codes/0") has the text as its msgid and the edited text as its msgstr; template,
# a codes text and no edit.
make_files() {
  python3 - "$work" "$1" "$2" "$3" <<'EOF'
import struct, sys
work, kind, chars, entries = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
piece = 1 << 20

def repeat(f, unit, count):
    block = unit * piece
    for _ in range(count // piece):
        f.write(block)
    f.write(unit * (count % piece))

def table(count, text_at):  # a table's header and its entries, all naming one text
    return struct.pack("<ii", count, 0) + b"".join(struct.pack("<ii", i, text_at) for i in range(count))

with open(work + "/english.loc", "wb") as f:
    head = b"OLTX" + b"\x01" + b"\0" * 15
    if kind != "pairs":
        f.write(head + struct.pack("<ii", 0, 12) + table(entries, 8 + 8 * entries))
        repeat(f, b"x", chars)
        f.write(b"\0")
    else:
        codes = 28 + 24
        sub = codes + 8
        f.write(head + struct.pack("<ii", 1, codes - 16))
        f.write(b"EN\0\0" + b"\0" * 12 + struct.pack("<i", sub) + b"\0" * 4)
        f.write(table(0, 0) + table(entries, 8 + 8 * entries))
        repeat(f, b"x\0", chars)
        f.write(b"\0\0")

if kind == "template":
    sys.exit()
if kind == "po":
    with open(work + "/english.po", "wb") as f:
        f.write(b'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n')
        f.write(b'msgctxt "codes/0"\nmsgid "')
        repeat(f, b"x", chars)
        f.write(b'"\nmsgstr "')
        repeat(f, b"y", chars)
        f.write(b'"\n')
    sys.exit()

with open(work + "/english_loc.xml", "wb") as f:
    f.write(b'<xml game="Vesk">\r\n')
    if kind == "codes":
        f.write(b'\t<sub id="codes">\r\n')
    else:
        f.write(b'\t<sub id="codes"> </sub>\r\n\t<sub id="EN">\r\n')
    for i in range(entries):
        f.write(b'\t\t<string id="%d">' % i)
        repeat(f, b"y", chars)
        f.write(b"</string>\r\n")
    f.write(b"\t</sub>\r\n</xml>\r\n\r\n")
EOF
}

# Sets `run` to the command that handles the files of `kind` with the program built for
# `system` (linux or windows): the packer given the LOC file and its edit, or the PO writer
# given the LOC file; and `expect` to a console line that shows the edit was used (the PO
# file's message applied, the template's message written), empty where the packer's last
# line shows it.
command_for() {
  local kind=$1 system=$2 tool=vesk_loc_pack
  local args=(english.loc english_loc.xml)
  expect=
  case $kind in
    po) args=(english.loc english.po) expect="Messages applied: 1;" ;;
    template) tool=vesk_loc_po args=(english.loc) expect="Messages: 1 " ;;
  esac
  if [ "$system" = linux ]; then run=("$linux_build/$tool"); else run=(wine "$windows_build/$tool.exe"); fi
  run+=("${args[@]}")
}

# Whether the program built for `system` (linux or windows) handles the files of `kind`,
# `chars` and `entries`; prints the probe and the program's last console line.
packs() {
  local kind=$1 chars=$2 entries=$3 system=$4 run expect
  command_for "$kind" "$system"
  rm -f "$work"/*
  make_files "$kind" "$chars" "$entries"
  local out status=0 start=$SECONDS
  out=$(cd "$work" && "${run[@]}" </dev/null 2>&1) || status=$?
  rm -f "$work"/*
  out=$(printf '%s' "$out" | tr -d '\r')
  # A run that succeeds without using the edit measures nothing: it counts as a failure.
  if [ "$status" -eq 0 ] && [ -n "$expect" ] && ! grep -qF -- "$expect" <<<"$out"; then
    status="0, but without '$expect'"
  fi
  local last
  last=$(printf '%s' "$out" | grep -v '^$' | tail -n 1)
  printf '  %-8s %11s chars x %4s entries: %s (exit %s, %ss)\n' "$kind" "$chars" "$entries" "$last" "$status" \
    $((SECONDS - start))
  [ "$status" = 0 ]
}

# The largest value between `low` (which must pack) and `high` at which the Windows program
# still handles the files, to within `step`, printed after the measure's `name`; `vary` says which of
# chars and entries the value is.
bisect() {
  local name=$1 kind=$2 vary=$3 fixed=$4 low=$5 high=$6 step=$7
  local args verb=packs
  [ "$kind" = template ] && verb="writes the template of"
  probe() {
    if [ "$vary" = chars ]; then args=("$1" "$fixed"); else args=("$fixed" "$1"); fi
    packs "$kind" "${args[@]}" "$2"
  }
  if ! probe "$low" linux; then
    echo "$name: the Linux program does not handle the files made at $low $vary as it should" >&2
    return 1
  fi
  if probe "$high" windows; then
    echo "$name: $verb $high $vary or more, the bound"
    return 0
  fi
  if ! probe "$low" windows; then
    echo "$name: fails already at $low $vary"
    return 0
  fi
  while [ $((high - low)) -gt "$step" ]; do
    local mid=$(((low + high) / 2))
    if probe "$mid" windows; then low=$mid; else high=$mid; fi
  done
  echo "$name: $verb $low $vary, not $high"
}

# One run of the Windows program under Wine's trace of the address space: each reservation of
# 1 MiB or more that the program makes, in order, with its size and address, each release,
# each reservation refused, and the address space that these hold.
trace() {
  local kind=$1 chars=$2 entries=$3 run expect
  command_for "$kind" windows
  rm -f "$work"/*
  make_files "$kind" "$chars" "$entries"
  (cd "$work" && WINEDEBUG=+loaddll,+virtual "${run[@]}" </dev/null >"$work/console" 2>"$work/trace") || true
  tr -d '\r' <"$work/console" | grep -v '^$' | tail -n 2
  echo
  awk '
    function mb(bytes) { return sprintf("%8.1f MB", bytes / 1048576) }
    function hex(s,   n, i) {
      n = 0
      for (i = 1; i <= length(s); ++i) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
      return n
    }
    /loaddll/ && /vesk_loc_(pack|po)\.exe/ { split($0, f, ":"); tid = f[1]; next }
    tid == "" { next }
    { split($0, f, ":"); if (f[1] != tid) next }
    /:NtAllocateVirtualMemory / || /:NtFreeVirtualMemory / {
      if (pending) { printf "  refused %s\n", mb(pending); pending = 0 }
    }
    /:NtAllocateVirtualMemory 0xffffffff \(nil\) / {
      size = hex($4)
      if (size >= 1048576) pending = size
      next
    }
    /got mem/ && pending { placed = pending; pending = 0; next }
    /dump_view View:/ && placed {
      at[$3] = placed; held += placed; if (held > peak) peak = held
      printf "  took    %s at %-10s held %s\n", mb(placed), $3, mb(held); placed = 0; next
    }
    /:NtFreeVirtualMemory 0xffffffff / {
      a = $3
      if (a in at) { held -= at[a]; printf "  gave    %s at %-10s held %s\n", mb(at[a]), a, mb(held); delete at[a] }
    }
    END { if (pending) printf "  refused %s\n", mb(pending); printf "  peak   %s\n", mb(peak) }
  ' "$work/trace"
  rm -f "$work"/*
}

if [ "${1:-}" = trace ]; then
  [ $# -eq 4 ] || { echo "usage: $0 trace codes|pairs|po|template <characters> <entries>" >&2; exit 2; }
  trace "$2" "$3" "$4"
  exit 0
fi

# The bounds, beyond what 4 GiB of address space can hold: a codes text of 1,200 MB, whose
# LOC file, XML and changed bytes pass 3.6 GB; a two-byte text of 700 million characters (a
# LOC file of 1.4 GB, and as many changed bytes); and 2,100 appearances of a 1 MB text, 2.1 GB
# of XML, near the 2 GiB that the packer reads. On the PO route, a codes text of 1,000 million
# characters, beyond what the XML route packs: with its PO file (2 GB) the files pass 3 GB.
measures=("$@")
[ ${#measures[@]} -gt 0 ] || measures=(codes pairs shared po template)
for m in "${measures[@]}"; do
  case $m in
    codes) bisect codes codes chars 1 1000000 1200000000 5000000 ;;
    pairs) bisect pairs pairs chars 1 1000000 700000000 5000000 ;;
    shared) bisect shared codes entries 1000000 1 2100 10 ;;
    po) bisect po po chars 1 1000000 1000000000 5000000 ;;
    template) bisect template template chars 1 1000000 1000000000 5000000 ;;
    *) echo "unknown measure $m: codes, pairs, shared, po or template" >&2; exit 2 ;;
  esac
done
