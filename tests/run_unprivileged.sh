#!/usr/bin/env bash
# Runs a test program, with the arguments that follow it, as the user nobody (uid 65534).
# It runs from a copy in a folder open to all, since the build folder may lie where only
# its owner can enter (a clone under /root). Exits with 77, which CTest counts as skipped,
# where the tests do not run as root, who alone may change user.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: cannot run as another user"
  exit 77
fi
program=$1
shift
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$program" "$folder/"
copy="$folder/$(basename "$program")"
chmod 755 "$folder" "$copy"
cd "$folder"
setpriv --reuid=65534 --regid=65534 --clear-groups "$copy" "$@"
