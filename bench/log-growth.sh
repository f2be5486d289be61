#!/usr/bin/env bash
# Start-up cost as the log directory grows: 10, 1,000 and 10,000 log files
# that retention keeps (the listing, and the descriptor walk over each file).
set -euo pipefail
source "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-10}
arguments=(/install /upgrade productid=Manual)
results=()
for count in 10 1000 10000; do
  fresh_prefix
  logs=$prefix/drive_c/ProgramData/Quorvel/QuorvelPlatform/QPLInstaller/Logs
  mkdir -p "$logs"
  python3 - "$logs" "$count" <<'PY'
import os, sys
directory, count = sys.argv[1], int(sys.argv[2])
for index in range(count):
    with open(os.path.join(directory, "QPLInstaller-2026.01.01-00.00.%05d.log" % index), "wb") as f:
        f.write(b"[2026.01.01-00.00.00:000][---]Log file opened.\r\n")
PY
  line=$(wine "$tools/BenchLauncher.exe" "$rounds" -- "$(win "$standin_build/QPLInstaller.exe")" "${arguments[@]}" \
    | tr -d '\r' | grep '^median_ms')
  ms=$(field median_ms <<<"$line")
  results+=("$count:$ms")
  echo "log growth: $count log files, start-up and run median $ms ms ($rounds runs)"
  echo "log growth: $count log files, the parts alone: $(wine "$tools/StartupPartsBench.exe" | tr -d '\r')"
done
stop_prefix
first=${results[0]} last=${results[2]}
awk -v a="${first%%:*}" -v ta="${first##*:}" -v b="${last%%:*}" -v tb="${last##*:}" \
  'BEGIN { printf "log growth: slope %.3f ms per 1,000 log files (from %d to %d files)\n", (tb - ta) * 1000 / (b - a), a, b }'
