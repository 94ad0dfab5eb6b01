#!/usr/bin/env bash
# Fetches Debian's source package of pugixml, the version of the installed libpugixml-dev,
# from the package archive and unpacks it in the given folder:
#   bash scripts/fetch_pugixml_source.sh FOLDER
# The last line printed is the unpacked source folder (it holds src/pugixml.cpp). apt-get
# runs with a sources list, package lists and cache of its own, all in FOLDER, so that the
# machine's apt settings and lists stay as they are. The archive is the one the machine's
# own Debian sources name (deb.debian.org when none is found); the signatures of its index
# and the checksums of the package are checked by apt-get as for any package. An unpacked
# source of the right version is kept and used again.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: fetch_pugixml_source.sh FOLDER" >&2; exit 2; }
mkdir -p "$1"
dest=$(cd "$1" && pwd)

# The Windows program and the sanitizer build must parse as the Linux tool does: the same
# Debian version as the library the Linux tool links.
version=$(dpkg-query -W -f='${Version}' libpugixml-dev 2>/dev/null || true)
if [ -z "$version" ]; then
  echo "libpugixml-dev is not installed: run scripts/deps.sh first" >&2
  exit 1
fi
upstream=${version#*:}
upstream=${upstream%-*}
source_dir=$dest/pugixml-$upstream
stamp=$dest/unpacked-version
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ] && [ -f "$source_dir/src/pugixml.cpp" ]; then
  echo "$source_dir"
  exit 0
fi

# The machine's Debian archives for bookworm: deb entries of the main component whose
# address is a Debian archive (ending in /debian or /debian-security), in the one-line form
# of sources.list and in the deb822 form of sources.list.d/*.sources. Each becomes a deb-src
# line of the same address, suite and key.
machine_sources() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '
      $1 != "deb" { next }
      {
        opts = ""; i = 2
        if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
        uri = $i; suite = $(i + 1); main = 0
        for (j = i + 2; j <= NF; j++) if ($j == "main") main = 1
        key = ""
        if (match(opts, /signed-by=[^] ]+/)) key = substr(opts, RSTART + 10, RLENGTH - 10)
        print uri, suite, main, key
      }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush(   n, s, u, k, suites, uris, main) {
        if (types ~ /(^| )deb( |$)/ && enabled != "no") {
          main = (" " comps " ") ~ / main /
          n = split(uris_f, uris, " "); k = split(suites_f, suites, " ")
          for (u = 1; u <= n; u++) for (s = 1; s <= k; s++) print uris[u], suites[s], main, key
        }
        types = uris_f = suites_f = comps = key = enabled = ""
      }
      /^#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ { next }  # a continuation line (a key given inline)
      {
        field = tolower($1); sub(/:$/, "", field); value = $0; sub(/^[^:]*:[ \t]*/, "", value)
        if (field == "types") types = value
        else if (field == "uris") uris_f = value
        else if (field == "suites") suites_f = value
        else if (field == "components") comps = value
        else if (field == "enabled") enabled = tolower(value)
        else if (field == "signed-by" && value ~ /^\//) key = value
      }
      END { flush() }' "$f"
  done
}

list=$dest/sources.list
: >"$list"
while read -r uri suite main key; do
  [ "$main" = 1 ] || continue
  case "$uri" in */debian | */debian/ | */debian-security | */debian-security/) ;; *) continue ;; esac
  case "$suite" in bookworm | bookworm-updates | bookworm-security) ;; *) continue ;; esac
  line="deb-src ${key:+[signed-by=$key] }$uri $suite main"
  grep -qxF "$line" "$list" || echo "$line" >>"$list"
done < <(machine_sources)
if [ ! -s "$list" ]; then
  echo "deb-src http://deb.debian.org/debian bookworm main" >"$list"
  echo "deb-src http://deb.debian.org/debian-security bookworm-security main" >>"$list"
fi

mkdir -p "$dest/lists/partial" "$dest/cache/archives/partial" "$dest/download"
apt_options=(-o Dir::Etc::SourceList="$list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$dest/lists" -o Dir::Cache="$dest/cache")
log=$dest/fetch.log
rm -rf "$source_dir" "$dest"/download/*
if ! apt-get "${apt_options[@]}" update >"$log" 2>&1 ||
  ! (cd "$dest/download" && apt-get "${apt_options[@]}" source "pugixml=$version") >>"$log" 2>&1; then
  cat "$log" >&2
  echo "Fetching Debian's source package pugixml $version failed (sources: $list)" >&2
  exit 1
fi
mv "$dest/download/pugixml-$upstream" "$source_dir"
if [ ! -f "$source_dir/src/pugixml.cpp" ]; then
  echo "The source package pugixml $version has no src/pugixml.cpp" >&2
  exit 1
fi
echo "$version" >"$stamp"
echo "$source_dir"
