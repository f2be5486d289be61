#!/usr/bin/env bash
# The product's layout holds:
#  - each folder includes only from itself and the folders it is known to use:
#    log/ from package/, app/ from log/ and package/, registry/ from package/
#    alone, win/ from all four; an include upward or sideways fails;
#  - nothing in app/ reaches the Windows headers;
#  - every source file in those folders is named by cmake/Sources.cmake, so
#    that none silently drops out of a build;
#  - every header compiles on its own with the Windows compiler.
# Usage: layout-test.sh <source root> <Windows C++ compiler> [include dir...]
set -uo pipefail
root=$1
compiler=$2
shift 2
extra_includes=()
for dir in "$@"; do extra_includes+=("-I$dir"); done
cd "$root" || exit 1
status=0

declare -A allowed=(
  [package]="package"
  [log]="package log"
  [app]="package log app"
  [registry]="package registry"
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

header_check=$(mktemp -d)
trap 'rm -rf "$header_check"' EXIT
for header in app/*.h log/*.h package/*.h registry/*.h win/*.h; do
  printf '#include "%s"\n' "$header" >"$header_check/check.cpp"
  if ! output=$("$compiler" -std=c++17 -fsyntax-only -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX \
      -D_WIN32_WINNT=0x0A00 -I"$root" "${extra_includes[@]}" "$header_check/check.cpp" 2>&1); then
    echo "$header does not compile on its own:"
    echo "$output" | head -5
    status=1
  fi
done

[[ $status -eq 0 ]] && echo "layout holds"
exit $status
