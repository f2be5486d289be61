#!/usr/bin/env bash
# Runs one Windows program in a fresh Wine prefix copied from the booted
# template, then stops that prefix's server. The prefix is removed when the
# program passes and kept (its path printed) when it fails.
# usage: wine-run.sh <wine root> <program.exe> [arguments...]
set -uo pipefail
root=$1
shift
template="$root/template"
[ -f "$template/.qpl-template" ] || { echo "wine-run: no template at $template (run the wine.template test)" >&2; exit 1; }
mkdir -p "$root/prefixes"
prefix=$(mktemp -d "$root/prefixes/XXXXXX")
cp -a "$template/." "$prefix/"
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
wine "$@"
status=$?
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
if [ "$status" -eq 0 ] && [ -z "${QPL_KEEP_PREFIX:-}" ]; then
  rm -rf "$prefix"
else
  echo "wine-run: exit $status, prefix kept at $prefix" >&2
fi
exit "$status"
