#!/usr/bin/env bash
# The product's layout holds:
#  - each folder includes only from itself and the folders it is known to use:
#    log/ from package/, app/ from log/ and package/, registry/ from package/
#    alone, win/ from all four; an include upward or sideways fails;
#  - nothing in app/ reaches the Windows headers;
#  - every source file in those folders is named by cmake/Sources.cmake, so
#    that none silently drops out of a build;
#  - every test, fuzz target, benchmark and example source is built by some
#    list of cmake/ (a Wine test by its qpl_wine_test line, a benchmark by its
#    qpl_bench_program line, a fuzz target by name, the rest by path), so that
#    none exists without ever running.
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

cmake_lists=$(cat CMakeLists.txt cmake/*.cmake | sed 's/#.*//')
while IFS= read -r file; do
  name=$(basename "${file%.*}")
  case $file in
    tests/wine/*/*) pattern="(^|[[:space:]/])$file([[:space:]]|\)|$)" ;;
    tests/wine/*) pattern="qpl_wine_test\($name([[:space:]]|\))" ;;
    tests/fuzz/*/*) pattern="(^|[[:space:]/])$file([[:space:]]|\)|$)" ;;
    tests/fuzz/*) pattern="^[[:space:]]*$name[[:space:]]*\)?$" ;;
    bench/*) pattern="qpl_bench_program\($name([[:space:]]|\))" ;;
    *) pattern="(^|[[:space:]/])$file([[:space:]]|\)|$)" ;;
  esac
  if ! grep -qE "$pattern" <<<"$cmake_lists"; then
    echo "$file is built by no list of cmake/: it would never run"
    status=1
  fi
done < <(find tests bench examples -type f \( -name '*.cpp' -o -name '*.c' \) | sort)

[[ $status -eq 0 ]] && echo "layout holds"
exit $status
