#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

# acl: setfacl, with which the tests give files and folders an ACL; strace, with which the
# end-to-end tests make system calls of the tool fail, and under which the fault-injection
# test fails each I/O call of a run in turn; python3 with python3-lxml, and dos2unix, the
# tools whose rewriting of an extracted XML the packer must take as no edit; gettext,
# python3-polib and translate-toolkit, which read the PO files the programs write, carry a
# translation across a game update, and write the layouts the packer must read.
bash scripts/deps.sh acl strace python3 python3-lxml dos2unix gettext python3-polib translate-toolkit
jobs=$(nproc)
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DVESK_WERROR=ON >/dev/null
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$jobs"
bash scripts/test_sanitize.sh
bash scripts/test_windows.sh
