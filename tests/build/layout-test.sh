#!/usr/bin/env bash
# The product's layout holds:
#  - each folder includes only from itself and the layers below it
#    (package/ < log/ < app/ < registry/ < win/);
#  - nothing in app/ reaches the Windows headers;
#  - every source file in those folders is named by cmake/Sources.cmake, so
#    that none silently drops out of a build.
# That every header compiles on its own is checked by the Windows build itself
# (cmake/Windows.cmake).
# Usage: layout-test.sh <source root>
set -uo pipefail
root=$1
cd "$root" || exit 1
status=0

declare -A allowed=(
  [package]="package"
  [log]="package log"
  [app]="package log app"
  [registry]="package log app registry"
  [win]="package log app registry win"
)
for folder in package log app registry win; do
  for file in "$folder"/*.h "$folder"/*.cpp; do
    [[ -e $file ]] || continue
    while read -r included; do
      target=${included%%/*}
      if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
        echo "$file includes $included: $folder/ may include only from ${allowed[$folder]}"
        status=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\/[^"]*\)".*/\1/p' "$file")
  done
done

for file in app/*.h app/*.cpp; do
  if grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*(<(windows|objbase|shlobj|msi|msiquery|winreg)\.h>|"package/WinHandles\.h")' "$file"; then
    echo "$file includes a Windows header: app/ stays platform-independent"
    status=1
  fi
done

listed=$(sed 's/#.*//' cmake/Sources.cmake)
for file in app/*.cpp log/*.cpp package/*.cpp registry/*.cpp win/*.cpp; do
  if ! grep -qE "(^|[[:space:]])$file([[:space:]]|\)|$)" <<<"$listed"; then
    echo "$file is in no source list of cmake/Sources.cmake"
    status=1
  fi
done

[[ $status -eq 0 ]] && echo "layout holds"
exit $status
