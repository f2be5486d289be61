#!/usr/bin/env bash
# The build refuses a package that lacks what the program relies on, naming the
# file and what is wrong. Each case spoils one property of a copy of the
# stand-in package and expects the check to fail with that property's name.
set -uo pipefail
check=$1 good=$2 version=$3 upgrade=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

expect_refused() {
  local name=$1 sql=$2 needle=$3 source=${4:-$good}
  local pkg="$work/$name.msi"
  cp "$source" "$pkg"
  if [ -n "$sql" ]; then msibuild "$pkg" -q "$sql" || { echo "FAIL $name: msibuild could not prepare the case"; failures=$((failures+1)); return; }; fi
  local out
  if out=$("$check" "$pkg" "$version" "$upgrade" 2>&1); then
    echo "FAIL $name: accepted"; failures=$((failures+1))
  elif [[ "$out" != *"$pkg"* || "$out" != *"$needle"* ]]; then
    echo "FAIL $name: message does not name the file and '$needle': $out"; failures=$((failures+1))
  else
    echo "ok   $name: $out"
  fi
}

if out=$("$check" "$good" "$version" "$upgrade" 2>&1); then echo "ok   stand-in accepted"; else echo "FAIL stand-in refused: $out"; failures=$((failures+1)); fi
expect_refused upgrade-code "UPDATE Property SET Value='{00000000-0000-0000-0000-000000000000}' WHERE Property='UpgradeCode'" UpgradeCode
other_version=0.0.1; [ "$version" != "$other_version" ] || other_version=0.0.2
expect_refused version "UPDATE Property SET Value='$other_version' WHERE Property='ProductVersion'" ProductVersion
expect_refused allusers "UPDATE Property SET Value='2' WHERE Property='ALLUSERS'" ALLUSERS
expect_refused no-allusers "DELETE FROM Property WHERE Property='ALLUSERS'" ALLUSERS
expect_refused secure-id "UPDATE Property SET Value='OLDERFOUND;SKIPREMOVEEXISTING' WHERE Property='SecureCustomProperties'" QPLPRODUCTID
expect_refused secure-skip "UPDATE Property SET Value='OLDERFOUND;QPLPRODUCTID' WHERE Property='SecureCustomProperties'" SKIPREMOVEEXISTING
expect_refused rep-condition "UPDATE InstallExecuteSequence SET Condition='' WHERE Action='RemoveExistingProducts'" RemoveExistingProducts
expect_refused rep-missing "DELETE FROM InstallExecuteSequence WHERE Action='RemoveExistingProducts'" RemoveExistingProducts
printf 'not a package' >"$work/junk"
expect_refused not-a-package "" "not a Windows Installer package" "$work/junk"
if out=$("$check" "$work/missing.msi" "$version" "$upgrade" 2>&1); then echo "FAIL missing: accepted"; failures=$((failures+1)); else echo "ok   missing: $out"; fi
[ $failures -eq 0 ]
