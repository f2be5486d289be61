#!/usr/bin/env bash
# The shared cache of Debian 13 roots keeps what a run uses: the cleaning step
# (scripts/wine10-root.sh --clean) removes a completed root no run holds and a
# folder that never completed, and keeps a root that a run holds with a shared
# lock (as scripts/run-windows-case does for its whole run), saying so and
# failing. The roots here are empty stand-ins in a cache of the test's own.
# usage: wine10-cache-test.sh <source root>
set -uo pipefail
root=$1
cache=$(mktemp -d)
holder=
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; rm -rf "$cache"' EXIT
fail() { echo "wine10-cache: $*"; exit 1; }

for name in unused held; do
  mkdir -p "$cache/$name/usr" && echo "wine-10.0 trixie" >"$cache/$name/.qpl-root-complete"
done
mkdir -p "$cache/unfinished/usr"
# A run's hold: a shared lock on the completion mark, kept until the holder ends.
(exec 8<"$cache/held/.qpl-root-complete" && flock -s 8 && exec sleep 60) &
holder=$!
for _ in $(seq 50); do
  flock -xn "$cache/held/.qpl-root-complete" true || break
  sleep 0.1
done
flock -xn "$cache/held/.qpl-root-complete" true && fail "the stand-in run's lock was never taken"

output=$(QPL_WINE10_CACHE=$cache "$root/scripts/wine10-root.sh" --clean 2>&1)
status=$?
echo "$output"
[ "$status" -ne 0 ] || fail "a root in use was kept, yet the cleaning reported success"
[ -d "$cache/held" ] || fail "the root a run holds was removed"
[[ $output == *"kept $cache/held: a run is using it"* ]] || fail "the kept root was not named"
[ ! -e "$cache/unused" ] || fail "a root no run holds was kept"
[ ! -e "$cache/unfinished" ] || fail "a root that never completed was kept"

kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; holder=
QPL_WINE10_CACHE=$cache "$root/scripts/wine10-root.sh" --clean >/dev/null 2>&1 || fail "cleaning failed once nothing held a root"
[ ! -e "$cache/held" ] || fail "a root was kept after its run ended"
echo "wine10-cache: roots in use kept, the rest removed"
