#!/usr/bin/env bash
# What the Windows suite costs: the fixed cost of one Wine case (a run of a
# program whose body does nothing, cmd.exe /c exit 0, through the launcher every
# case goes through), the slowest ten entries and the total of the last run.
#   bench/suite-cost.sh          fixed cost, then the figures of the last
#                                `ctest --preset windows` run
#   bench/suite-cost.sh --run    fixed cost, then runs the whole Windows suite
#                                (ctest --preset windows, as wide as the
#                                machine) and reports it (its wall time too)
# RUNNER=<script> times another launcher with the same arguments as
# scripts/run-windows-case (an older one, to compare); ROUNDS=<n> (default 9) runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/windows
runner=${RUNNER:-$root/scripts/run-windows-case}
rounds=${ROUNDS:-9}
[ -d "$build" ] || { echo "suite-cost: $build is missing; run 'make windows' first" >&2; exit 1; }
"$root/scripts/run-windows-case" --root "$build/wine" --boot >/dev/null ||
  { echo "suite-cost: the Wine template could not be booted" >&2; exit 1; }

# The processor time of a case, its Wine server and helpers included, does not
# grow with the machine's load as its wall time does: where a cpuacct control
# group can be made, each run goes into one and its usage is read.
cpu_group=/sys/fs/cgroup/cpuacct/qpl-suite-cost.$$
mkdir "$cpu_group" 2>/dev/null || cpu_group=
trap '[ -z "$cpu_group" ] || rmdir "$cpu_group" 2>/dev/null || true' EXIT
times=() cpu=()
for ((i = 0; i < rounds; i++)); do
  used_before=$([ -n "$cpu_group" ] && cat "$cpu_group/cpuacct.usage" || echo 0)
  start=$(date +%s.%N)
  (
    [ -z "$cpu_group" ] || echo "$BASHPID" >"$cpu_group/tasks"
    exec "$runner" --root "$build/wine" cmd.exe /c exit 0 >/dev/null 2>&1
  ) || { echo "suite-cost: the trivial case failed under $runner" >&2; exit 1; }
  end=$(date +%s.%N)
  times+=("$(echo "$end - $start" | bc)")
  if [ -n "$cpu_group" ]; then
    # What the run left running (a server on its way out) is counted too.
    while [ -n "$(cat "$cpu_group/tasks")" ]; do sleep 0.1; done
    cpu+=("$(echo "($(cat "$cpu_group/cpuacct.usage") - $used_before) / 1000000000" | bc -l)")
  fi
done
summary() {
  local sorted
  sorted=$(printf '%s\n' "$@" | sort -n)
  printf 'median %.2f s of %d runs (min %.2f, max %.2f)' "$(sed -n "$(($# / 2 + 1))p" <<<"$sorted")" "$#" \
    "$(head -n1 <<<"$sorted")" "$(tail -n1 <<<"$sorted")"
}
echo "fixed cost of one Wine case: wall time $(summary "${times[@]}"), load average $(cut -d' ' -f1-3 /proc/loadavg)"
[ -z "$cpu_group" ] || echo "fixed cost of one Wine case: processor time $(summary "${cpu[@]}")"

if [ "${1:-}" = "--run" ]; then
  start=$(date +%s)
  (cd "$root" && ctest --preset windows) >"$build/suite-cost.log" 2>&1 && result=passed ||
    result="FAILED (see $build/suite-cost.log)"
  echo "Windows suite: $(( $(date +%s) - start )) s wall time, $result"
fi
log=$build/Testing/Temporary/LastTest.log
[ -f "$log" ] || { echo "suite-cost: no ctest run recorded in $log" >&2; exit 1; }
# LastTest.log names each entry ("n/m Testing: name") before its "Test time".
awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 }
     /^Test time = / { printf "%.2f %s\n", $4, name; name = "" }' "$log" | sort -rn >"$build/suite-cost.entries"
count=$(wc -l <"$build/suite-cost.entries")
total=$(awk '{ s += $1 } END { printf "%.0f", s }' "$build/suite-cost.entries")
echo "last run: $count entries, $total s of entry time in all (summed over the entries run side by side)"
echo "slowest ten:"
head -n 10 "$build/suite-cost.entries" | awk '{ printf "  %7.2f s  %s\n", $1, $2 }'
