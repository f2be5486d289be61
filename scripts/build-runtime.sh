#!/usr/bin/env bash
# Builds the stand-in runtime package at one version.
# usage: build-runtime.sh <runtime source dir> <version> <product code> <upgrade code> <output.msi> [<folder of .idt tables>]
# GUIDs are given without braces, as WiX source takes them.
# The optional folder holds tables imported into the package afterwards (test fixtures).
set -euo pipefail
src=$1 version=$2 code=$3 upgrade=$4 out=$5 tables=${6:-}
mkdir -p "$(dirname "$out")"
tmp="$(cd "$(dirname "$out")" && pwd)/$(basename "$out").tmp"
# wixl resolves File/@Source against the working directory and refuses absolute paths.
(cd "$src" && wixl -D Version="$version" -D ProductCode="$code" -D UpgradeCode="$upgrade" -o "$tmp" QuorvelPlatform.wxs 2>&1 \
  | grep -v 'GLib-GObject-WARNING' || true)
[ -s "$tmp" ] || { echo "build-runtime: wixl produced no package for $version" >&2; exit 1; }
# wixl ignores Property/@Secure: the properties the bootstrapper passes must be
# secure, or a per-machine installation drops them.
msibuild "$tmp" -q "UPDATE Property SET Value='OLDERFOUND;QPLPRODUCTID;SKIPREMOVEEXISTING' WHERE Property='SecureCustomProperties'"
if [ -n "$tables" ]; then
  for table in "$tables"/*.idt; do
    (cd "$(dirname "$table")" && msibuild "$tmp" -i "$(basename "$table")")
  done
fi
mv "$tmp" "$out"
