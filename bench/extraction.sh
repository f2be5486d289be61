#!/usr/bin/env bash
# BuildMsi writing the full-size carried package, against cp of the same bytes
# onto the same disk, in one run; and the peak memory of a process that
# extracts, against the same process that does not.
set -euo pipefail
source "$(dirname "$0")/common.sh"
in_windows_case "$@"
rounds=${ROUNDS:-9}
package=$large_package
target_dir=$prefix/drive_c/bench
mkdir -p "$target_dir"
# Each timed step starts with no dirty pages waiting to be written back, so
# that neither pays for what the one before it left.
extract() {
  sync
  wine "$large_tools/ExtractBench.exe" 'C:\bench\run' | tr -d '\r' | field buildmsi_ms
}
copy() {
  local start end
  sync
  start=$(date +%s%N)
  cp "$package" "$target_dir/copy.msi"
  end=$(date +%s%N)
  rm -f "$target_dir/copy.msi"
  awk -v ns=$((end - start)) 'BEGIN { printf "%.2f\n", ns / 1e6 }'
}
# One untimed round of each brings both sources into the page cache.
extract >/dev/null
copy >/dev/null
: >"$bench_dir/extract.times"
: >"$bench_dir/copy.times"
for _ in $(seq "$rounds"); do
  extract >>"$bench_dir/extract.times"
  copy >>"$bench_dir/copy.times"
done
extract_ms=$(median <"$bench_dir/extract.times")
copy_ms=$(median <"$bench_dir/copy.times")
echo "extraction: $(stat -c %s "$package") bytes; BuildMsi median ${extract_ms} ms, cp median ${copy_ms} ms," \
  "ratio $(ratio "$extract_ms" "$copy_ms") ($rounds rounds)"

memory=$(wine "$tools/BenchLauncher.exe" 3 -- "$(win "$large_tools/ExtractBench.exe")" 'C:\bench\run' \
  -- "$(win "$large_tools/ExtractBench.exe")" 'C:\bench\run' --skip | tr -d '\r' | grep '^median_ms')
with=$(sed -n 1p <<<"$memory")
without=$(sed -n 2p <<<"$memory")
echo "extraction memory: with BuildMsi peak working set $(field peak_working_set_kb <<<"$with") KB," \
  "peak private $(field peak_private_kb <<<"$with") KB; without: $(field peak_working_set_kb <<<"$without") KB," \
  "$(field peak_private_kb <<<"$without") KB"
