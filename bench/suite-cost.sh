#!/usr/bin/env bash
# What the Windows suite costs: the fixed cost of one Wine case (a run of a
# program whose body does nothing, cmd.exe /c exit 0, through the runner every
# case goes through), the slowest ten entries and the total of the last run.
#   bench/suite-cost.sh          fixed cost, then the figures of the last
#                                `ctest --preset windows` run
#   bench/suite-cost.sh --run    fixed cost, then runs the whole Windows suite
#                                and reports it (its wall time too)
# RUNNER=<script> times another runner with the same arguments as
# scripts/wine-run.sh (an older one, to compare); ROUNDS=<n> (default 9) runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/windows
runner=${RUNNER:-$root/scripts/wine-run.sh}
rounds=${ROUNDS:-9}
[ -d "$build" ] || { echo "suite-cost: $build is missing; run 'make windows' first" >&2; exit 1; }
"$root/scripts/wine-template.sh" "$build/wine/template" >/dev/null ||
  { echo "suite-cost: the Wine template could not be booted" >&2; exit 1; }

times=()
for ((i = 0; i < rounds; i++)); do
  start=$(date +%s.%N)
  "$runner" "$build/wine" cmd.exe /c exit 0 >/dev/null 2>&1 ||
    { echo "suite-cost: the trivial case failed under $runner" >&2; exit 1; }
  end=$(date +%s.%N)
  times+=("$(echo "$end - $start" | bc)")
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(sed -n "$((rounds / 2 + 1))p" <<<"$sorted")
printf 'fixed cost of one Wine case: median %.2f s of %d runs (min %.2f, max %.2f), load average %s\n' \
  "$median" "$rounds" "$(head -n1 <<<"$sorted")" "$(tail -n1 <<<"$sorted")" "$(cut -d' ' -f1-3 /proc/loadavg)"

if [ "${1:-}" = "--run" ]; then
  start=$(date +%s)
  ctest --test-dir "$build" -j2 >"$build/suite-cost.log" 2>&1 && result=passed || result="FAILED (see $build/suite-cost.log)"
  echo "Windows suite: $(( $(date +%s) - start )) s wall time, $result"
fi
log=$build/Testing/Temporary/LastTest.log
[ -f "$log" ] || { echo "suite-cost: no ctest run recorded in $log" >&2; exit 1; }
# LastTest.log names each entry ("n/m Testing: name") before its "Test time".
awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 }
     /^Test time = / { printf "%.2f %s\n", $4, name; name = "" }' "$log" | sort -rn >"$build/suite-cost.entries"
count=$(wc -l <"$build/suite-cost.entries")
total=$(awk '{ s += $1 } END { printf "%.0f", s }' "$build/suite-cost.entries")
echo "last run: $count entries, $total s of entry time in all (summed over both ctest jobs)"
echo "slowest ten:"
head -n 10 "$build/suite-cost.entries" | awk '{ printf "  %7.2f s  %s\n", $1, $2 }'
