#!/usr/bin/env bash
# Runs the libFuzzer targets, each from its seed corpus under
# tests/fuzz/corpus/<target>. Any finding fails the run.
#
#   scripts/fuzz.sh SECONDS [TARGET...]        each target for SECONDS
#   scripts/fuzz.sh --split SECONDS [TARGET...] SECONDS shared out among the
#                                               targets (at least 2 s each)
# Without TARGET names every built target runs.
set -euo pipefail
split=0
if [ "${1:-}" = "--split" ]; then
  split=1
  shift
fi
seconds=${1:-600}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
targets=()
if [ $# -gt 0 ]; then
  for name in "$@"; do targets+=("$root/build/fuzz/$name"); done
else
  for target in "$root"/build/fuzz/*Fuzz; do
    # The working corpora live beside the targets and match the same pattern.
    [ -f "$target" ] && [ -x "$target" ] && targets+=("$target")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets built" >&2
  exit 1
fi
if [ $split -eq 1 ]; then
  seconds=$(( seconds / ${#targets[@]} ))
  [ "$seconds" -ge 2 ] || seconds=2
fi
for target in "${targets[@]}"; do
  if [ ! -x "$target" ]; then
    echo "fuzz: no target $target" >&2
    exit 1
  fi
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
