#!/usr/bin/env bash
# Runs every libFuzzer target for the given number of seconds, each from its
# seed corpus under tests/fuzz/corpus/<target>. Any finding fails the run.
set -euo pipefail
seconds=${1:-600}
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
targets=("$root"/build/fuzz/*Fuzz)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets built" >&2
  exit 1
fi
for target in "${targets[@]}"; do
  # The working corpora live beside the targets and match the same pattern.
  [ -f "$target" ] && [ -x "$target" ] || continue
  name=$(basename "$target")
  seeds="$root/tests/fuzz/corpus/$name"
  work="$root/build/fuzz/corpus-$name"
  mkdir -p "$work"
  echo "fuzz: $name for ${seconds}s"
  args=("$work")
  [ -d "$seeds" ] && args+=("$seeds")
  log="$root/build/fuzz/$name.log"
  if ! "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$root/build/fuzz/$name-" \
      "${args[@]}" >"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "fuzz: $name found a problem (log: $log)" >&2
    exit 1
  fi
  grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec' "$log" || true
done
