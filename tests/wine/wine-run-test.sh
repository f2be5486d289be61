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
#
# With --elevated, the program runs in an elevated process that
# QplRunElevated.exe (named by QPL_RUN_ELEVATED) starts with the "runas" verb:
# a test that needs administrator rights asks for them, also where Wine starts
# programs as a standard user.
# usage: wine-run-test.sh <wine root> [--elevated] <program.exe> [arguments...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$1
shift
elevated=
if [ "${1:-}" = "--elevated" ]; then
  elevated=1
  shift
fi
set -- "$root" "$@"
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
if [ -n "$elevated" ]; then
  [ -n "${QPL_RUN_ELEVATED:-}" ] || { echo "wine-run-test: --elevated needs QPL_RUN_ELEVATED" >&2; exit 1; }
  # The runner starts the program through Windows, which wants its Windows path.
  program="Z:$(realpath "$2" | tr / '\\')"
  shift 2
  set -- "$root" "$QPL_RUN_ELEVATED" "$program" "$@"
fi
exec "$here/../../scripts/wine-run.sh" "$@"
