#!/usr/bin/env bash
# Runs one Windows test program under Wine for ctest.
#
# A test runs in a fresh prefix made from the booted template
# (scripts/wine-run.sh). Listing a program's cases (--gtest_list_tests, which
# ctest does for each program when it starts) runs no test, so it shares one
# listing prefix, copied from the template once, and saves a copy per program.
# The template is booted first when it is missing: the listing comes before the
# wine.template test could boot it. Messages of this script go to stderr,
# which the listing does not read.
# usage: wine-run-test.sh <wine root> <program.exe> [arguments...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$1
template="$root/template"
if [ ! -f "$template/.qpl-template" ] || [ ! -f "$root/template.manifest" ]; then
  "$here/../../scripts/wine-template.sh" "$template" >&2 || exit 1
fi
if [ "$#" -eq 3 ] && [ "$3" = "--gtest_list_tests" ]; then
  listing="$root/listing"
  if ! cmp -s "$template/.qpl-template" "$listing/.qpl-template"; then
    rm -rf "$listing"
    mkdir -p "$listing"
    cp -a "$template/." "$listing/"
  fi
  export WINEPREFIX=$listing WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  # The server and the prefix's own processes are started apart from the
  # listing's output, which they would otherwise hold open (and the reader
  # with it) until they end; the server stays for the next program's listing
  # and ends 10 seconds after the last.
  wineserver -p10 </dev/null >/dev/null 2>&1
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1
  exec wine "$2" "$3"
fi
exec "$here/../../scripts/wine-run.sh" "$@"
