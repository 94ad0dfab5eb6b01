#!/usr/bin/env bash
# The Linux archive made by the build's linux_package target: made again from copies of its
# files with other times and modes, under another umask, it has the same bytes; it holds
# exactly the folder of its name with the three programs, README.md and LICENSE, owned by 0
# without names, with fixed modes and one time, SOURCE_DATE_EPOCH's when that is set; and
# each program, unpacked, is static and starts on its own, printing its usage.
#   check_linux_package.sh <cmake> <build folder> <archive name> <source folder>
#                          <make_linux_package.cmake> <strip> <program>...
set -uo pipefail

cmake=$1 build=$2 name=$3 source=$4 maker=$5 strip=$6
shift 6
programs=("$@")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vesk_tarball.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# make_from <destination> <program>... -- <doc>...: the packaging script run on those files.
make_from() {
  local destination=$1 list=() docs=()
  shift
  while [ "$1" != -- ]; do list+=("$1") && shift; done
  shift
  docs=("$@")
  mkdir -p "$destination"
  "$cmake" -DNAME="$name" -DDESTINATION="$destination" -DSOURCE="$source" -DSTRIP="$strip" \
    -DPROGRAMS="$(IFS=';' && echo "${list[*]}")" -DDOCS="$(IFS=';' && echo "${docs[*]}")" -P "$maker" >/dev/null
}

"$cmake" --build "$build" --target linux_package >/dev/null || fail "the linux_package target failed"
cp "$build/$name.tar.gz" "$scratch/first.tar.gz" || exit 1

# The same files as copies with other times and modes, packaged under a umask that takes
# every right from group and others.
mkdir "$scratch/inputs"
copies=()
for program in "${programs[@]}"; do
  cp "$program" "$scratch/inputs/" && copies+=("$scratch/inputs/$(basename "$program")")
done
cp "$source/README.md" "$source/LICENSE" "$scratch/inputs/"
chmod 0700 "${copies[@]}"
chmod 0600 "$scratch/inputs/README.md" "$scratch/inputs/LICENSE"
touch -d '2001-02-03 04:05:06' "$scratch/inputs"/*
(umask 077 && make_from "$scratch/second" "${copies[@]}" -- "$scratch/inputs/README.md" "$scratch/inputs/LICENSE") ||
  fail "packaging the copies failed"
cmp -s "$scratch/first.tar.gz" "$scratch/second/$name.tar.gz" ||
  fail "the archive made from copies with other times and modes differs"

# gzip's header: no name of the tar file (flags 0) and no time.
[ "$(od -An -tx1 -N8 "$scratch/first.tar.gz" | tr -d ' \n')" == 1f8b080000000000 ] ||
  fail "the gzip header holds a file name or a time"

# Every entry: its mode, owner/group (numbers: tar shows a stored name instead) and name;
# and all share one time.
listing() { TZ=UTC tar --list --verbose --full-time --utc --gzip --file="$1"; }
expected=$(printf '%s\n' \
  "drwxr-xr-x 0/0 $name/" \
  "-rw-r--r-- 0/0 $name/LICENSE" \
  "-rw-r--r-- 0/0 $name/README.md" \
  "-rwxr-xr-x 0/0 $name/vesk_loc_ext" \
  "-rwxr-xr-x 0/0 $name/vesk_loc_pack" \
  "-rwxr-xr-x 0/0 $name/vesk_loc_po")
seen=$(listing "$scratch/first.tar.gz" | awk '{ print $1, $2, $6 }')
[ "$seen" == "$expected" ] || fail "the archive holds"$'\n'"$seen"$'\n'"instead of"$'\n'"$expected"
[ "$(listing "$scratch/first.tar.gz" | awk '{ print $4, $5 }' | sort -u | wc -l)" -eq 1 ] ||
  fail "the entries have more than one time"
SOURCE_DATE_EPOCH=1700000000 make_from "$scratch/third" "${programs[@]}" -- "$source/README.md" "$source/LICENSE" ||
  fail "packaging with SOURCE_DATE_EPOCH failed"
[ "$(listing "$scratch/third/$name.tar.gz" | awk '{ print $4, $5 }' | sort -u)" == "2023-11-14 22:13:20" ] ||
  fail "with SOURCE_DATE_EPOCH=1700000000 the entries are not dated 2023-11-14 22:13:20 UTC"

# Unpacked: the documents are the repository's files, and each program is static and runs
# on its own, from another folder and with no environment.
mkdir "$scratch/unpacked" "$scratch/run"
tar --extract --gzip --file="$scratch/first.tar.gz" --directory="$scratch/unpacked" || fail "unpacking failed"
unpacked=$scratch/unpacked/$name
for doc in README.md LICENSE; do
  cmp -s "$source/$doc" "$unpacked/$doc" || fail "$doc is not the repository's $doc"
done
for program in vesk_loc_ext vesk_loc_pack vesk_loc_po; do
  if readelf --program-headers --wide "$unpacked/$program" | grep -q INTERP; then
    fail "$program asks for a dynamic loader"
  fi
  out=$(cd "$scratch/run" && env -i "$unpacked/$program" 2>&1)
  status=$?
  [ "$status" -eq 1 ] || fail "$program with no argument: exit status $status, expected 1"
  [[ "$(printf '%s' "$out" | tr -d '\r' | grep -v '^$' | tail -n 1)" == "Usage: $program "* ]] ||
    fail "$program with no argument does not end with its usage line:"$'\n'"$out"
done
[ "$failures" -eq 0 ] && echo "ok: $name.tar.gz"
exit $((failures > 0))
