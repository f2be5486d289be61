#!/usr/bin/env bash
# The hot path as the registration store grows: 1 (the caller alone), 2,000
# and 10,000 registered product ids (the caller among them), written straight
# into the store of the benchmark prefix. Whole runs against the do-nothing
# program in the same rounds, the store's share from the in-process parts, each
# hot run as a ratio against the hot run with one id (goal: at most 1.25 with
# 2,000), and the slope.
set -euo pipefail
source "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-11}
programs=(-- "$(win "$standin_build/QPLInstaller.exe")" "${hot_install[@]}" -- "$(win "$tools/DoNothing.exe")")
start_hot_bench registered-growth

# Adds ids until the store holds the given number of values: 32 hexadecimal
# digits each, REG_DWORD 1, in the 32-bit view as the product writes them. One
# registry import per step.
registered=1
register_up_to() {
  python3 - "$registered" "$1" >"$work/ids.reg" <<'PY'
import sys
first, last = int(sys.argv[1]), int(sys.argv[2])
lines = ["Windows Registry Editor Version 5.00", "",
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvel Studios\\QPL\\RegisteredProducts]"]
lines += ['"%032x"=dword:00000001' % (index * 0x9E3779B97F4A7C15 % 2**128) for index in range(first, last)]
sys.stdout.write("\r\n".join(lines) + "\r\n")
PY
  local status=0 stored
  wine reg import "$(win "$work/ids.reg")" /reg:32 >"$work/import.log" 2>&1 || status=$?
  [ "$status" = 0 ] ||
    { echo "importing ids $registered to $1 into the store failed with $status:" >&2; tail -n 5 "$work/import.log" >&2; return 1; }
  registered=$1
  stored=$(wine reg query 'HKLM\SOFTWARE\Quorvel Studios\QPL\RegisteredProducts' /reg:32 | grep -c REG_DWORD || true)
  [ "$stored" = "$1" ] || { echo "the store holds ${stored:-no} ids, not $1" >&2; return 1; }
}

# One round's launcher lines, or a message naming what the round lacked.
launcher_lines() {
  local output
  output=$(wine "$tools/BenchLauncher.exe" 1 "${programs[@]}" | tr -d '\r' || true)
  grep '^median_ms' <<<"$output" || { echo "the launcher gave no timing lines:" >&2; tail -n 5 <<<"$output" >&2; return 1; }
}
parts_line() {
  local output
  output=$(wine "$tools/HotPathPartsBench.exe" "${hot_install[@]}" | tr -d '\r' || true)
  grep '^hot_parts:' <<<"$output" || { echo "HotPathPartsBench gave no parts line:" >&2; tail -n 5 <<<"$output" >&2; return 1; }
}

results=()
for count in 1 2000 10000; do
  register_up_to "$count"
  : >"$work/product" && : >"$work/do-nothing" && : >"$work/parts"
  for _ in $(seq "$rounds"); do
    lines=$(launcher_lines)
    for line in "$(sed -n 1p <<<"$lines")" "$(sed -n 2p <<<"$lines")"; do
      [ "$(field exit <<<"$line")" = 0 ] || { echo "$count ids: a program failed: $line" >&2; exit 1; }
    done
    sed -n 1p <<<"$lines" >>"$work/product"
    sed -n 2p <<<"$lines" >>"$work/do-nothing"
    check_hot_runs 1
    drop_new_logs
    parts_line >>"$work/parts"
    check_hot_runs 1
    drop_new_logs
  done
  grep -qv ' hot=1 result=0' "$work/parts" && { echo "the parts were not timed on a hot run" >&2; exit 1; }
  ms=$(field_median median_ms "$work/product")
  baseline=$(field_median median_ms "$work/do-nothing")
  results+=("$count:$ms:$baseline")
  echo "registered growth: $count ids, hot run $ms ms (do-nothing $baseline ms, ratio $(ratio "$ms" "$baseline")," \
    "$rounds rounds); peak working set $(field_median peak_working_set_kb "$work/product") KB," \
    "peak private $(field_median peak_private_kb "$work/product") KB"
  echo "registered growth: $count ids, in-process ms: detection $(field_median detection_ms "$work/parts")" \
    "(record load $(field_median record_load_ms "$work/parts")), store queries $(field_median store_ms "$work/parts")," \
    "total $(field_median total_ms "$work/parts")"
done
first=${results[0]} last=${results[2]}
IFS=: read -r _ one_ms _ <<<"$first"
for result in "${results[@]}"; do
  IFS=: read -r n ms _ <<<"$result"
  echo "registered growth: $n ids against one id: hot run ratio $(ratio "$ms" "$one_ms")"
done
IFS=: read -r a ta ba <<<"$first"
IFS=: read -r b tb bb <<<"$last"
awk -v a="$a" -v ta="$ta" -v ba="$ba" -v b="$b" -v tb="$tb" -v bb="$bb" 'BEGIN {
  printf "registered growth: slope %.3f ms per 1,000 registered ids (%.3f ms after the do-nothing run of the same rounds; from %d to %d ids)\n",
    (tb - ta) * 1000 / (b - a), ((tb - bb) - (ta - ba)) * 1000 / (b - a), a, b }'
