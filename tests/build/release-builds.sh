#!/usr/bin/env bash
# The release builds the release checks share: the same sources copied into two
# folders of different path lengths, each built with the release preset for
# the product alone, SOURCE_DATE_EPOCH 1700000000. The executables are kept as
# <work dir>/first.exe and <work dir>/second.exe; the second folder's build
# tree stays for tests/build/signing-test.sh to sign.
# usage: release-builds.sh <source dir> <work dir>
set -uo pipefail
src=$1 work=$2
export SOURCE_DATE_EPOCH=1700000000
rm -rf "$work"
index=0
for folder in a "second-build-in-a-folder-with-a-longer-name"; do
  copy="$work/$folder/src"
  mkdir -p "$copy"
  tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf - || exit 1
  (cmake --preset release -S "$copy" >"$work/$folder.log" 2>&1 &&
    cmake --build "$copy/build/release" -j2 --target QPLInstaller >>"$work/$folder.log" 2>&1) ||
    { echo "the build in $copy failed:"; tail -n 30 "$work/$folder.log"; exit 1; }
  names=(first second)
  cp "$copy/build/release/QPLInstaller.exe" "$work/${names[$index]}.exe"
  index=$((index + 1))
done
echo "built in $work/a and $work/second-build-in-a-folder-with-a-longer-name"
