#!/usr/bin/env bash
# Start-up cost as the log directory grows: 10, 1,000 and 10,000 log files
# that retention keeps (the listing, and the descriptor walk over each file).
# Every round takes the sizes in turn, as hot-path.sh takes its programs, so
# that a change in the machine's load falls on every size alike instead of
# reading as growth: each size's log directory is kept outside the prefix
# (the descriptor walk covers the whole per-machine tree, so a directory parked
# inside it would be walked at every size) and renamed into place for its turn
# (not timed), and the log each run adds is removed again.
set -euo pipefail
source "$(dirname "$0")/common.sh"
in_windows_case "$@"
rounds=${ROUNDS:-10}
arguments=(/install /upgrade productid=Manual)
sizes=(10 1000 10000)
work=$bench_dir/log-growth
rm -rf "$work"
mkdir -p "$work"
logs=$(machine_logs)
mkdir -p "$(dirname "$logs")"
parked=$work/Logs
for count in "${sizes[@]}"; do
  python3 - "$parked-$count" "$count" <<'PY'
import os, sys
directory, count = sys.argv[1], int(sys.argv[2])
os.makedirs(directory)
for index in range(count):
    with open(os.path.join(directory, "QPLInstaller-2026.01.01-00.00.%05d.log" % index), "wb") as f:
        f.write(b"[2026.01.01-00.00.00:000][---]Log file opened.\r\n")
PY
  ls -1 "$parked-$count" | sort >"$parked-$count.kept"
  : >"$parked-$count.runs" && : >"$parked-$count.parts"
done

# One turn: the size's directory in place, one run and the parts alone, the
# run's log removed and the directory put back; fails unless the run added
# exactly one log.
turn() {
  local count=$1 added
  mv "$parked-$count" "$logs"
  wine "$tools/BenchLauncher.exe" 1 -- "$(win "$standin_build/QPLInstaller.exe")" "${arguments[@]}" \
    | tr -d '\r' | grep '^median_ms' >>"$parked-$count.runs"
  wine "$tools/StartupPartsBench.exe" | tr -d '\r' >>"$parked-$count.parts"
  added=$(ls -1 "$logs" | sort | comm -13 "$parked-$count.kept" -)
  [ "$(wc -l <<<"$added")" = 1 ] && [ -n "$added" ] ||
    { echo "log growth: $count log files: the run added \"$added\", not one log" >&2; return 1; }
  rm -f "$logs/$added"
  mv "$logs" "$parked-$count"
}
for _ in $(seq "$rounds"); do
  for count in "${sizes[@]}"; do
    turn "$count"
  done
done

results=()
for count in "${sizes[@]}"; do
  ms=$(field_median median_ms "$parked-$count.runs")
  results+=("$count:$ms")
  echo "log growth: $count log files, start-up and run median $ms ms ($rounds rounds, the sizes taking turns)"
  echo "log growth: $count log files, the parts alone: retention_ms=$(field_median retention_ms "$parked-$count.parts")" \
    "descriptor_ms=$(field_median descriptor_ms "$parked-$count.parts")"
done
grep -hv 'applied=1' "$parked"-*.parts && { echo "log growth: a parts run did not secure the tree" >&2; exit 1; }
first=${results[0]} last=${results[2]}
awk -v a="${first%%:*}" -v ta="${first##*:}" -v b="${last%%:*}" -v tb="${last##*:}" \
  'BEGIN { printf "log growth: slope %.3f ms per 1,000 log files (from %d to %d files)\n", (tb - ta) * 1000 / (b - a), a, b }'
