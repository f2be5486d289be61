#!/usr/bin/env bash
# Builds the stand-in runtime package at one version.
# usage: build-runtime.sh <runtime source dir> <version> <product code> <upgrade code> <output.msi> [<folder of .idt tables>]
# GUIDs are given without braces, as WiX source takes them.
# The optional folder holds tables imported into the package afterwards (test fixtures).
#
# The same inputs give the same bytes: the package code is derived from the
# inputs, and the payload's file times and the summary information's times are
# SOURCE_DATE_EPOCH (0 when it is not set).
set -euo pipefail
src=$1 version=$2 code=$3 upgrade=$4 out=$5 tables=${6:-}
epoch=${SOURCE_DATE_EPOCH:-0}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$(dirname "$out")"
tmp="$(cd "$(dirname "$out")" && pwd)/$(basename "$out").tmp"
stage=$(mktemp -d "$tmp.src.XXXXXX")
trap 'rm -rf "$stage"' EXIT

# The cabinet records each payload file's modification time: the sources are
# staged with the fixed time.
cp -R "$src/." "$stage/"
find "$stage" -exec touch -h -d "@$epoch" {} +

# wixl resolves File/@Source against the working directory and refuses absolute paths.
(cd "$stage" && wixl -D Version="$version" -D ProductCode="$code" -D UpgradeCode="$upgrade" -o "$tmp" QuorvelPlatform.wxs 2>&1 \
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

# The package code names one package's exact contents to the Windows Installer:
# wixl draws a random one; it is made here from everything that goes into the
# package, so different packages still get different codes.
digest=$( { printf '%s\n' "$version" "$code" "$upgrade"; cd "$src" && find . -type f | LC_ALL=C sort | xargs -d '\n' sha256sum;
            if [ -n "$tables" ]; then cd "$tables" && LC_ALL=C sort -z < <(printf '%s\0' *.idt) | xargs -0 sha256sum; fi; } \
          | sha256sum | tr 'a-f' 'A-F')
package_code="{${digest:0:8}-${digest:8:4}-${digest:12:4}-${digest:16:4}-${digest:20:12}}"
suminfo=$(msiinfo suminfo "$tmp")
subject=$(sed -n 's/^Subject: //p' <<<"$suminfo")
author=$(sed -n 's/^Author: //p' <<<"$suminfo")
template=$(sed -n 's/^Template: //p' <<<"$suminfo")
msibuild "$tmp" -s "$subject" "$author" "$template" "$package_code"
python3 "$here/msi-fixed-times.py" "$tmp" "$epoch"
suminfo=$(TZ=UTC msiinfo suminfo "$tmp")
grep -q "^Revision number (UUID): $package_code" <<<"$suminfo" &&
  grep -q "^Last saved: $(TZ=UTC LC_ALL=C date -d "@$epoch" '+%a %b %e %H:%M:%S %Y')" <<<"$suminfo" ||
  { echo "build-runtime: the package code or time did not reach the summary information of $out" >&2; exit 1; }
mv "$tmp" "$out"
