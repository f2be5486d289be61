#!/usr/bin/env bash
# The ledger of Windows behaviour (docs/windows-and-wine.md) names, in each
# table's last column ("Covered by"), the tests that show each behaviour. Every
# name there must still exist: a ctest entry (wine.<program>.<suite>.<case>,
# wine10.<program>.<suite>.<case>, native.<suite>.<case>, build.<check>, or such a name with * standing for any
# text) or a file of the repository. A backticked word in that column that is
# neither is refused too, so a test cannot be named by a word that no test
# bears.
#
# Entries are those this build directory lists (ctest -N); names of another
# configuration (native.* from the windows build, wine.* and build.* from the
# native one) are left to that configuration's check.
# Usage: ledger-test.sh <source root> <build dir> <prefix>...
#   e.g. ledger-test.sh . build/windows wine build
set -uo pipefail
root=$1
build=$2
shift 2
owned=("$@")
ledger=$root/docs/windows-and-wine.md
[[ -f $ledger ]] || { echo "no ledger at $ledger"; exit 1; }

# Listed from a folder of the check's own, whose test file names the build
# directory's: ctest writes the log of a listing into the folder it lists from
# (Testing/Temporary/LastTest.log), and in the build directory that would
# replace the log of the very run this check is part of.
listing=$(mktemp -d)
trap 'rm -rf "$listing"' EXIT
printf 'subdirs("%s")\n' "$(cd "$build" && pwd)" >"$listing/CTestTestfile.cmake"
entries=$(cd "$listing" && ctest -N 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: \(.*\)$/\1/p')
[[ -n $entries ]] || { echo "ctest lists no entry in $build"; exit 1; }

is_owned() {
  local prefix
  for prefix in "${owned[@]}"; do
    [[ $1 == "$prefix".* ]] && return 0
  done
  return 1
}

names_entry() {
  local entry
  while IFS= read -r entry; do
    # The name is a pattern: * stands for any text, nothing else is special.
    # shellcheck disable=SC2053
    [[ $entry == $1 ]] && return 0
  done <<<"$entries"
  return 1
}

status=0
# The control: the matching must be able to say no, or every name would pass.
if names_entry "${owned[0]}.QplNoSuchProgram.NoSuchSuite.NoSuchCase"; then
  echo "a name that no test bears matched an entry of $build: the check cannot fail"
  status=1
fi
checked=0
line_number=0
while IFS= read -r line; do
  line_number=$((line_number + 1))
  [[ $line == '|'* ]] || continue
  [[ $line =~ ^\|[-\ \|]+\|$ ]] && continue
  cell=${line%|}
  cell=${cell##*|}
  [[ $cell == *'Covered by'* ]] && continue
  while IFS= read -r token; do
    [[ -n $token ]] || continue
    if [[ $token =~ ^(wine|wine10|native|build)\. ]]; then
      is_owned "$token" || continue
      checked=$((checked + 1))
      if ! names_entry "$token"; then
        echo "line $line_number: \`$token\` is no ctest entry of $build"
        status=1
      fi
    elif [[ $token == */* || $token =~ \.(cpp|h|sh|cmake|md)$ ]]; then
      if [[ $token == */* ]]; then
        [[ -e $root/$token ]] && continue
      elif [[ -n $(find -L "$root/tests" -name "$token" -print -quit) ]]; then
        continue
      fi
      echo "line $line_number: \`$token\` names no file of the repository"
      status=1
    else
      echo "line $line_number: \`$token\` in the test column is neither a ctest entry nor a file"
      status=1
    fi
  done < <(grep -o '`[^`]*`' <<<"$cell" | tr -d '`')
done <"$ledger"

if [[ $checked -eq 0 ]]; then
  echo "the ledger names no entry starting with ${owned[*]/%/.}: nothing was checked"
  status=1
fi
[[ $status -eq 0 ]] && echo "$checked names of ${owned[*]/%/.*} entries found among the entries of $build"
exit $status
