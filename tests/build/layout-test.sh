#!/usr/bin/env bash
# The product's layout holds:
#  - each folder includes only from itself and the folders it is known to use:
#    log/ from package/, app/ from log/ and package/, registry/ from package/
#    alone, win/ from all four; an include upward or sideways fails. An
#    include is read whatever its form: "folder/Name.h", <folder/Name.h>, or a
#    bare "Name.h", which counts as the folder that holds a header of that
#    name (the includer's own first, as the compiler looks there first);
#  - nothing in app/ reaches the Windows headers, named or through
#    package/WinHandles.h;
#  - every source file in those folders is named by cmake/Sources.cmake, so
#    that none silently drops out of a build;
#  - every test, fuzz target, benchmark and example source is built by some
#    list of cmake/ (a Wine test by its qpl_wine_test line, a benchmark by its
#    qpl_bench_program line, a fuzz target by name, the rest by path), so that
#    none exists without ever running.
# (A grep -q reads from a string, never from a pipe: under pipefail the writer
# it stops early would fail the test by chance.)
# Each run first plants one fault of each kind in a copy of the tree and
# fails unless every one is refused, naming the planted file: a check that
# cannot see its fault would pass anything.
# That every header compiles on its own is checked by the Windows build itself
# (cmake/Windows.cmake).
# Usage: layout-test.sh <source root>
set -uo pipefail
root=$(cd "$1" && pwd) || exit 1
layers=(package log app registry win)
declare -A allowed=(
  [package]="package"
  [log]="package log"
  [app]="package log app"
  [registry]="package registry"
  [win]="package log app registry win"
)

# The folder and name of each project header a file includes, one
# "folder/Name.h" a line; includes of other headers (the C++ library,
# Windows') are left out.
project_includes() {
  local file=$1 own=${1%%/*} included layer
  while read -r included; do
    if [[ $included == */* ]]; then
      [[ " ${layers[*]} " == *" ${included%%/*} "* ]] && echo "$included"
      continue
    fi
    for layer in "$own" "${layers[@]}"; do
      if [[ -e $layer/$included ]]; then
        echo "$layer/$included"
        break
      fi
    done
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*)[">].*/\1/p' "$file")
}

# The checks, run in the root of a tree. Each refusal is one line that starts
# with the file refused.
check_includes() {
  local folder file included
  for folder in "${layers[@]}"; do
    for file in "$folder"/*.h "$folder"/*.cpp; do
      [[ -e $file ]] || continue
      while read -r included; do
        if [[ " ${allowed[$folder]} " != *" ${included%%/*} "* ]]; then
          echo "$file includes $included: $folder/ may include only from ${allowed[$folder]}"
        fi
      done < <(project_includes "$file")
    done
  done
}

check_app_windows_headers() {
  local file
  for file in app/*.h app/*.cpp; do
    [[ -e $file ]] || continue
    if grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(windows|winbase|winnt|winreg|winerror|objbase|shlobj|shellapi|msi|msiquery|sddl|aclapi|accctrl|winver)\.h>' "$file" ||
      grep -qx 'package/WinHandles\.h' <<<"$(project_includes "$file")"; then
      echo "$file includes a Windows header: app/ stays platform-independent"
    fi
  done
}

check_source_lists() {
  local listed file
  listed=$(sed 's/#.*//' cmake/Sources.cmake)
  for file in app/*.cpp log/*.cpp package/*.cpp registry/*.cpp win/*.cpp; do
    [[ -e $file ]] || continue
    if ! grep -qE "(^|[[:space:]])$file([[:space:]]|\)|$)" <<<"$listed"; then
      echo "$file is in no source list of cmake/Sources.cmake"
    fi
  done
}

check_built() {
  local cmake_lists file name pattern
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
    fi
  done < <(find tests bench examples -type f \( -name '*.cpp' -o -name '*.c' \) 2>/dev/null | sort)
}

run_checks() {
  check_includes
  check_app_windows_headers
  check_source_lists
  check_built
}

# The control. Each planted file (path|content|the words of its refusal)
# holds one fault; the copy's refusals must start with each planted file and
# say its fault.
planted=(
  'app/QplPlantedBare.cpp|#include "MachineLock.h"|includes win/MachineLock.h: app/ may include'
  'registry/QplPlantedSideways.h|#include "log/LogLine.h"|includes log/LogLine.h: registry/ may include'
  'package/QplPlantedAngle.h|#include <win/MachineLock.h>|includes win/MachineLock.h: package/ may include'
  'app/QplPlantedWindows.h|#include <windows.h>|includes a Windows header'
  'app/QplPlantedHandles.h|#include "WinHandles.h"|includes a Windows header'
  'log/QplPlantedUnlisted.cpp|// nothing|is in no source list'
  'tests/wine/QplPlantedTest.cpp|// nothing|is built by no list of cmake/'
  'bench/QplPlantedBench.cpp|// nothing|is built by no list of cmake/'
)
status=0
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp -r "$root/CMakeLists.txt" "$root/cmake" "${layers[@]/#/$root/}" "$copy/"
mkdir -p "$copy/tests/wine" "$copy/bench"
for fault in "${planted[@]}"; do
  IFS='|' read -r path content _ <<<"$fault"
  printf '%s\n' "$content" >"$copy/$path"
done
refusals=$(cd "$copy" && run_checks)
for fault in "${planted[@]}"; do
  IFS='|' read -r path content needle <<<"$fault"
  if ! grep -qF -- "$needle" <<<"$(awk -v start="$path " 'index($0, start) == 1' <<<"$refusals")"; then
    echo "the planted fault was not refused: $path ($content); the check cannot fail"
    status=1
  fi
done

cd "$root" || exit 1
refusals=$(run_checks)
if [[ -n $refusals ]]; then
  echo "$refusals"
  status=1
fi
[[ $status -eq 0 ]] && echo "layout holds; ${#planted[@]} planted faults refused"
exit $status
