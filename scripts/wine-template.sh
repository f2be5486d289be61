#!/usr/bin/env bash
# Boots the Wine prefix that every Windows-side test copies. Kept between runs:
# tests never write to it.
# usage: wine-template.sh <template dir>
set -euo pipefail
template=$1
stamp="$template/.qpl-template"
version=$(wine --version 2>/dev/null || true)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then
  echo "wine template ready: $template ($version)"
  exit 0
fi
rm -rf "$template"
mkdir -p "$template"
export WINEPREFIX=$template WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1
wineserver -w
echo "$version" >"$stamp"
echo "wine template booted: $template ($version)"
