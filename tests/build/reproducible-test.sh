#!/usr/bin/env bash
# Two builds of the same sources, in two folders of different path lengths
# (tests/build/release-builds.sh), give the same QPLInstaller.exe byte for
# byte, carrying the stand-in runtime that each builds for itself; the image's
# time stamp is SOURCE_DATE_EPOCH.
# usage: reproducible-test.sh <release builds' work dir>
set -uo pipefail
work=$1
exes=("$work/first.exe" "$work/second.exe")
for exe in "${exes[@]}"; do
  [ -f "$exe" ] || { echo "$exe is missing: the release builds failed (see build.release-builds)"; exit 1; }
done
if ! cmp "${exes[0]}" "${exes[1]}"; then
  echo "the two builds differ in $(cmp -l "${exes[0]}" "${exes[1]}" | wc -l) bytes, at offsets (hex):"
  cmp -l "${exes[0]}" "${exes[1]}" | head -n 40 | awk '{ printf "%x ", $1 - 1 } END { print "" }'
  exit 1
fi
stamp=$(TZ=UTC LC_ALL=C x86_64-w64-mingw32-objdump -p "${exes[0]}" | sed -n 's/^Time\/Date[[:space:]]*//p')
[ "$stamp" = "Tue Nov 14 22:13:20 2023" ] ||
  { echo "the image's time stamp is \"$stamp\", not SOURCE_DATE_EPOCH 1700000000 (Tue Nov 14 22:13:20 2023)"; exit 1; }
echo "both builds are the same $(stat -c %s "${exes[0]}") bytes, sha256 $(sha256sum "${exes[0]}" | cut -d' ' -f1)"
