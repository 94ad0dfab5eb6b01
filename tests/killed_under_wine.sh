#!/usr/bin/env bash
# The Windows output file under Wine, its process killed from the Unix side with SIGKILL
# while the file is open and written: Wine's server closes the dead process's handles, and
# the file, marked for deletion, goes. The folder must be left exactly as it was.
#   killed_under_wine.sh <wine> <output_file_child.exe>
set -euo pipefail
wine=$1 child=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/out"
printf 'earlier output' >"$dir/out/english_loc.xml"
before=$(cd "$dir/out" && ls -A && cat english_loc.xml)

"$wine" "$child" wait "Z:$dir/out/english_loc.xml" >"$dir/said" 2>&1 &
pid=$!  # the Wine process of the program itself
for _ in $(seq 600); do
  grep -q ready "$dir/said" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q ready "$dir/said" || { echo "the program did not get ready: $(cat "$dir/said")"; exit 1; }
ls -A "$dir/out" | grep -q '^\.vesk_loc_ext-' || { echo "no temporary file while the program writes"; exit 1; }
kill -KILL "$pid"
wait "$pid" || true

# The server removes the file once it has seen the process go, which may take a moment.
for _ in $(seq 100); do
  after=$(cd "$dir/out" && ls -A && cat english_loc.xml)
  [ "$after" = "$before" ] && exit 0
  sleep 0.1
done
echo "the folder changed: $(ls -lA "$dir/out")"
exit 1
