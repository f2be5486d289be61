#!/usr/bin/env bash
# Boots the Wine prefix that every Windows-side run starts from. Kept between
# runs: runs never write to it. Beside it, <template>.manifest lists every
# entry's size and time, against which scripts/wine-run.sh checks after each
# run that the template is unchanged; a run that changed it left
# template-changed.txt beside it, and the template is then booted again.
# usage: wine-template.sh <template dir>
set -euo pipefail
template=$(realpath -m "$1")
stamp="$template/.qpl-template"
manifest="$template.manifest"
changed_note="$(dirname "$template")/template-changed.txt"
version=$(wine --version 2>/dev/null || true)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ] && [ ! -f "$changed_note" ]; then
  if [ ! -f "$manifest" ]; then
    find "$template" -printf '%P %s %T@\n' | sort >"$manifest.$$"
    mv "$manifest.$$" "$manifest"
  fi
  echo "wine template ready: $template ($version)"
  exit 0
fi
rm -rf "$template" "$manifest"
mkdir -p "$template"
export WINEPREFIX=$template WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1
wineserver -w
echo "$version" >"$stamp"
find "$template" -printf '%P %s %T@\n' | sort >"$manifest"
rm -f "$changed_note"
echo "wine template booted: $template ($version)"
