#!/usr/bin/env bash
# The hot path as the registration store grows: 1 (the caller alone), 2,000
# and 10,000 registered product ids (the caller among them), written straight
# into the store of the benchmark prefix, the sizes taking turns in every
# round. Whole runs against the do-nothing
# program in the same rounds, the store's share from the in-process parts, each
# hot run as a ratio against the hot run with one id (goal: at most 1.25 with
# 2,000), and the slope.
set -euo pipefail
source "$(dirname "$0")/common.sh"
in_windows_case "$@"
rounds=${ROUNDS:-11}
programs=(-- "$(win "$standin_build/QPLInstaller.exe")" "${hot_install[@]}" -- "$(win "$tools/DoNothing.exe")")
start_hot_bench registered-growth

sizes=(1 2000 10000)
store='HKLM\SOFTWARE\Quorvel Studios\QPL\RegisteredProducts'

# The store as the installation left it (the caller alone), to go back to, and
# one file of further ids for each step up from one size to the next: 32
# hexadecimal digits each, REG_DWORD 1, in the 32-bit view as the product
# writes them.
wine reg export "$store" "$(win "$work/caller.reg")" /reg:32 /y >/dev/null
for index in $(seq 1 $((${#sizes[@]} - 1))); do
  python3 - "${sizes[$((index - 1))]}" "${sizes[$index]}" >"$work/ids-${sizes[$index]}.reg" <<'PY'
import sys
first, last = int(sys.argv[1]), int(sys.argv[2])
lines = ["Windows Registry Editor Version 5.00", "",
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvel Studios\\QPL\\RegisteredProducts]"]
lines += ['"%032x"=dword:00000001' % (index * 0x9E3779B97F4A7C15 % 2**128) for index in range(first, last)]
sys.stdout.write("\r\n".join(lines) + "\r\n")
PY
done

# Brings the store to the given size: back to the caller alone when it holds
# more, then up one step at a time, one registry import per step; fails
# unless the store then holds exactly that many ids.
registered=1
import_reg() {
  local status=0
  wine reg import "$(win "$1")" /reg:32 >"$work/import.log" 2>&1 || status=$?
  [ "$status" = 0 ] || { echo "importing $1 into the store failed with $status:" >&2; tail -n 5 "$work/import.log" >&2; return 1; }
}
set_store() {
  local size stored
  if [ "$1" -lt "$registered" ]; then
    wine reg delete "$store" /f /reg:32 >/dev/null
    import_reg "$work/caller.reg"
    registered=1
  fi
  for size in "${sizes[@]}"; do
    if [ "$size" -gt "$registered" ] && [ "$size" -le "$1" ]; then
      import_reg "$work/ids-$size.reg"
      registered=$size
    fi
  done
  stored=$(wine reg query "$store" /reg:32 | grep -c REG_DWORD || true)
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

# Every round takes the sizes in turn, as hot-path.sh takes its programs, so
# that a change in the machine's load falls on every size alike instead of
# reading as growth. Changing the store between turns is not timed.
for count in "${sizes[@]}"; do
  : >"$work/product-$count" && : >"$work/do-nothing-$count" && : >"$work/parts-$count"
done
for _ in $(seq "$rounds"); do
  for count in "${sizes[@]}"; do
    set_store "$count"
    lines=$(launcher_lines)
    for line in "$(sed -n 1p <<<"$lines")" "$(sed -n 2p <<<"$lines")"; do
      [ "$(field exit <<<"$line")" = 0 ] || { echo "$count ids: a program failed: $line" >&2; exit 1; }
    done
    sed -n 1p <<<"$lines" >>"$work/product-$count"
    sed -n 2p <<<"$lines" >>"$work/do-nothing-$count"
    check_hot_runs 1
    drop_new_logs
    parts_line >>"$work/parts-$count"
    check_hot_runs 1
    drop_new_logs
  done
done

results=()
for count in "${sizes[@]}"; do
  grep -qv ' hot=1 result=0' "$work/parts-$count" && { echo "the parts were not timed on a hot run" >&2; exit 1; }
  ms=$(field_median median_ms "$work/product-$count")
  baseline=$(field_median median_ms "$work/do-nothing-$count")
  results+=("$count:$ms:$baseline")
  echo "registered growth: $count ids, hot run $ms ms (do-nothing $baseline ms, ratio $(ratio "$ms" "$baseline")," \
    "$rounds rounds, the sizes taking turns); peak working set $(field_median peak_working_set_kb "$work/product-$count") KB," \
    "peak private $(field_median peak_private_kb "$work/product-$count") KB"
  echo "registered growth: $count ids, in-process ms: detection $(field_median detection_ms "$work/parts-$count")" \
    "(record load $(field_median record_load_ms "$work/parts-$count")), store queries $(field_median store_ms "$work/parts-$count")," \
    "total $(field_median total_ms "$work/parts-$count")"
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
