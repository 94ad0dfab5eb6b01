#!/usr/bin/env bash
# Finds by bisection, under Wine, how large an edit the 32-bit Windows packer packs: the
# longest text of a codes table edited throughout, the longest text of a sub-directory table
# edited throughout, and the most entries of a codes table that share one text of 1,000,000
# characters, every appearance edited alike. Each edit changes every character ('x' to 'y'),
# so that a text keeps its length. The Linux packer packs the smallest files first, which
# shows that the files are made right; the bounds lie within what the LOC format and the
# packer's 2 GiB of XML allow, so that a limit found is the Windows program's.
#   scripts/windows_limits.sh [codes] [pairs] [shared]     (all three when none is named)
#   scripts/windows_limits.sh trace codes|pairs <characters> <entries>
# The second form runs the Windows packer once on such files and lists the large blocks of
# address space that it takes and gives back, in order.
# Needs build-test (scripts/test.sh) and build-win (scripts/test_windows.sh). The files of a
# probe (up to 4 GB) go to a folder in /tmp that is removed at the end; set VESK_LIMITS_DIR
# to use another folder. Each probe prints its size and whether it packed.
set -euo pipefail
cd "$(dirname "$0")/.."

windows_pack="$PWD/build-win/vesk_loc_pack.exe"
linux_pack="$PWD/build-test/vesk_loc_pack"
for f in "$windows_pack" "$linux_pack"; do
  [ -x "$f" ] || { echo "missing $f: build it first" >&2; exit 2; }
done

source scripts/wine_prefix.sh
work=$(mktemp -d "${VESK_LIMITS_DIR:-/tmp}/vesk_limits-XXXXXX")
trap 'rm -rf "$work"; wineserver -k 2>/dev/null || true' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
start_wine "$PWD/build-win/wineprefix"

# Writes english.loc and its edited english_loc.xml into $work: `kind` codes (one text in the
# codes table) or pairs (one two-byte text in the sub-directory table EN, after an empty
# codes table), of `chars` characters, named by `entries` entries with the ids 0, 1, ...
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
    if kind == "codes":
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

# Whether `program` (the packer, with what runs it) packs the files of `kind`, `chars` and
# `entries`; prints the probe and the packer's last console line.
packs() {
  local kind=$1 chars=$2 entries=$3
  shift 3
  rm -f "$work"/*
  make_files "$kind" "$chars" "$entries"
  local out status=0 start=$SECONDS
  out=$(cd "$work" && "$@" english.loc english_loc.xml </dev/null 2>&1) || status=$?
  rm -f "$work"/*
  local last
  last=$(printf '%s' "$out" | tr -d '\r' | grep -v '^$' | tail -n 1)
  printf '  %-6s %11s chars x %4s entries: %s (exit %s, %ss)\n' "$kind" "$chars" "$entries" "$last" "$status" \
    $((SECONDS - start))
  [ "$status" -eq 0 ]
}

# The largest value between `low` (which must pack) and `high` at which the Windows packer
# still packs, to within `step`, printed after the measure's `name`; `vary` says which of
# chars and entries the value is.
bisect() {
  local name=$1 kind=$2 vary=$3 fixed=$4 low=$5 high=$6 step=$7
  local args
  probe() {
    if [ "$vary" = chars ]; then args=("$1" "$fixed"); else args=("$fixed" "$1"); fi
    packs "$kind" "${args[@]}" "${@:2}"
  }
  if ! probe "$low" "$linux_pack"; then
    echo "$name: the Linux packer refuses the files made at $low $vary" >&2
    return 1
  fi
  if probe "$high" wine "$windows_pack"; then
    echo "$name: packs at the bound $high $vary or more"
    return 0
  fi
  if ! probe "$low" wine "$windows_pack"; then
    echo "$name: fails already at $low $vary"
    return 0
  fi
  while [ $((high - low)) -gt "$step" ]; do
    local mid=$(((low + high) / 2))
    if probe "$mid" wine "$windows_pack"; then low=$mid; else high=$mid; fi
  done
  echo "$name: packs $low $vary, not $high"
}

# One run of the Windows packer under Wine's trace of the address space: each reservation of
# 1 MiB or more that the program makes, in order, with its size and address, each release,
# each reservation refused, and the address space that these hold.
trace() {
  local kind=$1 chars=$2 entries=$3
  rm -f "$work"/*
  make_files "$kind" "$chars" "$entries"
  (cd "$work" && WINEDEBUG=+loaddll,+virtual wine "$windows_pack" english.loc english_loc.xml </dev/null \
    >"$work/console" 2>"$work/trace") || true
  tr -d '\r' <"$work/console" | grep -v '^$' | tail -n 2
  echo
  awk '
    function mb(bytes) { return sprintf("%8.1f MB", bytes / 1048576) }
    function hex(s,   n, i) {
      n = 0
      for (i = 1; i <= length(s); ++i) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
      return n
    }
    /loaddll/ && /vesk_loc_pack.exe/ { split($0, f, ":"); tid = f[1]; next }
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
  [ $# -eq 4 ] || { echo "usage: $0 trace codes|pairs <characters> <entries>" >&2; exit 2; }
  trace "$2" "$3" "$4"
  exit 0
fi

# The bounds, beyond what 4 GiB of address space can hold: a codes text of 1,200 MB, whose
# LOC file, XML and changed bytes pass 3.6 GB; a two-byte text of 700 million characters (a
# LOC file of 1.4 GB, and as many changed bytes); and 2,100 appearances of a 1 MB text, 2.1 GB
# of XML, near the 2 GiB that the packer reads.
measures=("$@")
[ ${#measures[@]} -gt 0 ] || measures=(codes pairs shared)
for m in "${measures[@]}"; do
  case $m in
    codes) bisect codes codes chars 1 1000000 1200000000 5000000 ;;
    pairs) bisect pairs pairs chars 1 1000000 700000000 5000000 ;;
    shared) bisect shared codes entries 1000000 1 2100 10 ;;
    *) echo "unknown measure $m: codes, pairs or shared" >&2; exit 2 ;;
  esac
done
