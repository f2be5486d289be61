#!/usr/bin/env bash
# The executable states the carried version that the build was given: the
# version resource (numbers and texts) and the manifest's assembly identity,
# read back from the linked image.
# usage: identity-test.sh <QPLInstaller.exe> <carried version x.y.z>
set -uo pipefail
exe=$1 version=$2
IFS=. read -r major minor patch <<<"$version"
resources=$(x86_64-w64-mingw32-windres -J coff -O rc -i "$exe" 2>&1) || { echo "windres could not read $exe: $resources"; exit 1; }
status=0
expect() {
  local what=$1 line=$2
  if grep -qxF -- "$line" <<<"$resources"; then echo "ok   $what"; else echo "FAIL $what: no line '$line'"; status=1; fi
}
expect "FILEVERSION" " FILEVERSION $major, $minor, $patch, 0"
expect "PRODUCTVERSION" " PRODUCTVERSION $major, $minor, $patch, 0"
expect "FileVersion text" "      VALUE \"FileVersion\", \"$version.0\""
expect "ProductVersion text" "      VALUE \"ProductVersion\", \"$version\""
expect "manifest assemblyIdentity" \
  "  \"  <assemblyIdentity type=\"\"win32\"\" name=\"\"Quorvel.QPLInstaller\"\" version=\"\"$version.0\"\" processorArchitecture=\"\"amd64\"\" />\\n\""
exit $status
