#!/usr/bin/env bash
# A run that does not install, of the product carrying the full-size package
# against the product carrying the 11 KB stand-in: time and peak memory as
# ratios (goal: at most 1.05).
set -euo pipefail
source "$(dirname "$0")/common.sh"
in_windows_case "$@"
rounds=${ROUNDS:-30}
# Two action switches: Initialize refuses the command line, nothing installs.
arguments=(/install /upgrade productid=Manual)
lines=$(wine "$tools/BenchLauncher.exe" "$rounds" -- "$(win "$large_build/QPLInstaller.exe")" "${arguments[@]}" \
  -- "$(win "$standin_build/QPLInstaller.exe")" "${arguments[@]}" | tr -d '\r' | grep '^median_ms')
large=$(sed -n 1p <<<"$lines")
small=$(sed -n 2p <<<"$lines")
for name in median_ms peak_working_set_kb peak_private_kb; do
  echo "carried size: $name full-size $(field $name <<<"$large"), stand-in $(field $name <<<"$small")," \
    "ratio $(ratio "$(field $name <<<"$large")" "$(field $name <<<"$small")") ($rounds rounds each)"
done
