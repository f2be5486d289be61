#!/usr/bin/env bash
# The hot path: the run a launcher makes at every start, once the runtime is
# installed and the caller registered. Its wall time and peak memory against
# a do-nothing program built the same way (goal: at most 3 times), the same
# run of the product carrying the full-size package (goal: no cost that grows
# with the package), and where the time goes.
set -euo pipefail
source "$(dirname "$0")/common.sh"
in_windows_case "$@"
rounds=${ROUNDS:-15}
carried=$(carried_version)
upgrade=(/upgrade "productid=$hot_caller" "minversion=$carried" /quiet)
names=(install upgrade full-size imports do-nothing)
programs=(-- "$(win "$standin_build/QPLInstaller.exe")" "${hot_install[@]}"
  -- "$(win "$standin_build/QPLInstaller.exe")" "${upgrade[@]}"
  -- "$(win "$large_build/QPLInstaller.exe")" "${hot_install[@]}"
  -- "$(win "$tools/HotPathPartsBench.exe")" --idle
  -- "$(win "$tools/DoNothing.exe")")
start_hot_bench hot-path
echo "hot path: the log directory holds $(wc -l <"$bench_dir/kept-logs") files in every round (the installation's logs)"

# One launcher per round, the programs taking turns, and the logs of the round
# dropped: every round finds the log directory as the installation left it.
for _ in $(seq "$rounds"); do
  lines=$(wine "$tools/BenchLauncher.exe" 1 "${programs[@]}" | tr -d '\r' | grep '^median_ms')
  for index in "${!names[@]}"; do
    line=$(sed -n "$((index + 1))p" <<<"$lines")
    [ "$(field exit <<<"$line")" = 0 ] || { echo "${names[$index]} failed: $line" >&2; exit 1; }
    echo "$line" >>"$work/${names[$index]}"
  done
  check_hot_runs 3
  new_logs | while IFS= read -r path; do log_span_ms "$path"; done >>"$work/spans"
  drop_new_logs
done

for _ in $(seq "$rounds"); do
  wine "$tools/HotPathPartsBench.exe" "${hot_install[@]}" | tr -d '\r' | grep '^hot_parts:' >>"$work/parts"
  check_hot_runs 1
  drop_new_logs
done
if grep -qv ' hot=1 result=0' "$work/parts"; then
  echo "the parts were not timed on a hot run" >&2
  exit 1
fi

declare -A wall working private
for name in "${names[@]}"; do
  wall[$name]=$(field_median median_ms "$work/$name")
  working[$name]=$(field_median peak_working_set_kb "$work/$name")
  private[$name]=$(field_median peak_private_kb "$work/$name")
done
echo "hot path: medians of $rounds rounds, the five programs taking turns in each round"
for name in "${names[@]}"; do
  echo "hot path: $name: ${wall[$name]} ms, peak working set ${working[$name]} KB, peak private ${private[$name]} KB"
done
for name in install upgrade full-size; do
  echo "hot path: $name against do-nothing: time $(ratio "${wall[$name]}" "${wall[do-nothing]}")," \
    "peak working set $(ratio "${working[$name]}" "${working[do-nothing]}")," \
    "peak private $(ratio "${private[$name]}" "${private[do-nothing]}") (goal: at most 3)"
done
# Where the time goes: the do-nothing program is process start, C runtime and
# exit; the imports program adds its imports and loading msi.dll from System32
# as the product does, with what it brings; the rest
# is the product's own work.
echo "hot path: imports and msi.dll against do-nothing: time $(ratio "${wall[imports]}" "${wall[do-nothing]}")," \
  "peak working set $(ratio "${working[imports]}" "${working[do-nothing]}")," \
  "peak private $(ratio "${private[imports]}" "${private[do-nothing]}")"
echo "hot path: install against imports and msi.dll: time $(ratio "${wall[install]}" "${wall[imports]}")," \
  "peak working set $(ratio "${working[install]}" "${working[imports]}")," \
  "peak private $(ratio "${private[install]}" "${private[imports]}")"
echo "hot path: full-size against stand-in: time $(ratio "${wall[full-size]}" "${wall[install]}")," \
  "peak working set $(ratio "${working[full-size]}" "${working[install]}")," \
  "peak private $(ratio "${private[full-size]}" "${private[install]}") (goal: no growth with the package)"
standin_bytes=$(stat -c %s "$standin_build"/runtime/QuorvelPlatform-*.msi)
large_bytes=$(stat -c %s "$large_package")
awk -v a="${wall[install]}" -v b="${wall[full-size]}" -v sa="$standin_bytes" -v sb="$large_bytes" \
  'BEGIN { printf "hot path: package size slope %.3f ms per 100 MB carried (%d to %d bytes)\n", (b - a) * 1e8 / (sb - sa), sa, sb }'

parts=(data_dir_ms descriptor_ms retention_ms log_open_ms construct_ms initialize_ms detection_ms enumerate_ms
  record_load_ms store_ms log_line_ms run_ms destroy_ms log_close_ms total_ms)
summary=""
for part in "${parts[@]}"; do
  summary+=" ${part%_ms}=$(field_median "$part" "$work/parts")"
done
echo "hot path: in-process parts of the hot install, ms (medians of $rounds runs):$summary"
echo "hot path: the product's own log, \"Log file opened.\" to \"Log file closed.\": median $(median <"$work/spans") ms" \
  "($(wc -l <"$work/spans") hot runs)"
