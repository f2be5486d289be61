#!/usr/bin/env bash
# The executable states the carried version that the build was given: the
# version resource (numbers and texts) and the manifest's assembly identity,
# read back from the linked image. Each run also asks the same image for
# another version and fails unless every one of those lines is then missing:
# a reading that found nothing, or matched anything, would pass any version.
# usage: identity-test.sh <QPLInstaller.exe> <carried version x.y.z>
set -uo pipefail
exe=$1 version=$2
resources=$(x86_64-w64-mingw32-windres -J coff -O rc -i "$exe" 2>&1) || { echo "windres could not read $exe: $resources"; exit 1; }

# The lines that state the version, "what|line" each.
identity_lines() {
  local major minor patch
  IFS=. read -r major minor patch <<<"$1"
  echo "FILEVERSION| FILEVERSION $major, $minor, $patch, 0"
  echo "PRODUCTVERSION| PRODUCTVERSION $major, $minor, $patch, 0"
  echo "FileVersion text|      VALUE \"FileVersion\", \"$1.0\""
  echo "ProductVersion text|      VALUE \"ProductVersion\", \"$1\""
  echo "manifest assemblyIdentity|  \"  <assemblyIdentity type=\"\"win32\"\" name=\"\"Quorvel.QPLInstaller\"\" version=\"\"$1.0\"\" processorArchitecture=\"\"amd64\"\" />\\n\""
}

status=0
IFS=. read -r major minor patch <<<"$version"
other=$major.$minor.$((patch + 1))
while IFS='|' read -r what line; do
  if grep -qxF -- "$line" <<<"$resources"; then
    echo "FAIL $what: the image also states version $other, which it was not given: the check cannot fail"
    status=1
  fi
done < <(identity_lines "$other")
while IFS='|' read -r what line; do
  if grep -qxF -- "$line" <<<"$resources"; then echo "ok   $what"; else echo "FAIL $what: no line '$line'"; status=1; fi
done < <(identity_lines "$version")
exit $status
