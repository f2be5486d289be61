#!/usr/bin/env bash
# The hot path: the run a launcher makes at every start, once the runtime is
# installed and the caller registered, on both platforms. Elevated under
# Wine 8, where every process is: the machine-wide lock, the descriptor on the
# per-machine tree, the per-machine log. As a standard user under Debian 13's
# Wine 10, as products start it: no lock, no descriptor, the per-user log. On
# each platform its wall time and peak memory against the same floor, a
# program that has the product's imports and loads msi.dll as the product does
# (goal: at most 1.05), and against a do-nothing program built the same way;
# elevated also the upgrade's hot run and the product carrying the full-size
# package (goal: no cost that grows with the package); and where the time goes.
#
# Each platform is one Windows case that stays up for the whole benchmark and
# runs one round when told, so that the two take turns round by round and a
# change in the machine's load falls on both alike; in a round the programs
# of a platform take turns too.
set -euo pipefail
source "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-15}
work=$bench_dir/hot-path
carried=$(carried_version)
upgrade=(/upgrade "productid=$hot_caller" "minversion=$carried" /quiet)
floor=(-- "$(win "$tools/HotPathPartsBench.exe")" --idle -- "$(win "$tools/DoNothing.exe")")
elevated_names=(install upgrade full-size imports do-nothing)
elevated_programs=(-- "$(win "$standin_build/QPLInstaller.exe")" "${hot_install[@]}"
  -- "$(win "$standin_build/QPLInstaller.exe")" "${upgrade[@]}"
  -- "$(win "$large_build/QPLInstaller.exe")" "${hot_install[@]}" "${floor[@]}")
standard_user_names=(install imports do-nothing)
standard_user_programs=(-- "$(win "$standin_build/QPLInstaller.exe")" "${hot_install[@]}" "${floor[@]}")

# Inside a platform's case: installs the runtime (a standard user's install
# relaunches itself elevated), remembers the log directory its runs write in,
# says "ready" and then runs what it is told, one line at a time: "round", the
# platform's programs once each with their program logs checked and dropped;
# "parts", the in-process parts of one hot install; "end". Each is answered
# "done" once its figures are in the platform's folder.
turns() {
  local platform=$1 command
  start_case_server
  work=$work/$platform
  exec 3<>"$work.in" 4<>"$work.out"
  install_runtime "$hot_caller"
  [ "$platform" = elevated ] || hot_log_dir=$(user_logs)
  remember_logs
  local -n names=${platform//-/_}_names programs=${platform//-/_}_programs
  # Where each program's words begin in the list ("--" and all), and its end.
  local starts=() word rounds_run=0
  for word in "${!programs[@]}"; do
    [ "${programs[$word]}" != -- ] || starts+=("$word")
  done
  starts+=("${#programs[@]}")
  echo ready >&4
  while read -r command <&3; do
    case $command in
      round)
        # The programs start one place later in every round, so that none
        # always follows the same one.
        local lines line index place rotated=() order=()
        for place in "${!names[@]}"; do
          index=$(((place + rounds_run) % ${#names[@]}))
          order+=("$index")
          rotated+=("${programs[@]:${starts[$index]}:$((starts[index + 1] - starts[index]))}")
        done
        rounds_run=$((rounds_run + 1))
        lines=$(wine "$tools/BenchLauncher.exe" 1 "${rotated[@]}" | tr -d '\r' | grep '^median_ms')
        for place in "${!order[@]}"; do
          index=${order[$place]}
          line=$(sed -n "$((place + 1))p" <<<"$lines")
          [ "$(field exit <<<"$line")" = 0 ] || { echo "$platform ${names[$index]} failed: $line" >&2; exit 1; }
          echo "$line" >>"$work/${names[$index]}"
        done
        # Every program named install or upgrade is a hot run of the product.
        check_hot_runs "$(printf '%s\n' "${names[@]}" | grep -cv 'imports\|do-nothing')"
        new_logs | while IFS= read -r path; do log_span_ms "$path"; done >>"$work/spans"
        drop_new_logs
        ;;
      parts)
        wine "$tools/HotPathPartsBench.exe" "${hot_install[@]}" | tr -d '\r' | grep '^hot_parts:' >>"$work/parts"
        check_hot_runs 1
        drop_new_logs
        ;;
      end) exit 0 ;;
      *) echo "$platform: unknown command $command" >&2; exit 1 ;;
    esac
    echo done >&4
  done
}
if [ "${1:-}" = --turns ]; then
  turns "$2"
  exit
fi

# Outside: the two cases side by side, each told in turn.
rm -rf "$work"
mkdir -p "$work/elevated" "$work/standard-user"
declare -A case_pid
for platform in elevated standard-user; do
  mkfifo "$work/$platform.in" "$work/$platform.out"
done
"$root/scripts/run-windows-case" --root "$standin_build/wine" --unix "$0" --turns elevated &
case_pid[elevated]=$!
"$root/scripts/run-windows-case" --wine10 --root "$standin_build/wine10" --unix "$0" --turns standard-user &
case_pid[standard-user]=$!
stop_cases() {
  local pid
  for pid in "${case_pid[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_cases EXIT
exec 5<>"$work/elevated.in" 6<>"$work/elevated.out" 7<>"$work/standard-user.in" 8<>"$work/standard-user.out"
declare -A to_case=([elevated]=5 [standard-user]=7) from_case=([elevated]=6 [standard-user]=8)
# Waits for the platform's answer, failing when its case has ended without one.
await() {
  local platform=$1 expected=$2 answer
  until read -r -t 5 -u "${from_case[$platform]}" answer; do
    kill -0 "${case_pid[$platform]}" 2>/dev/null || { echo "hot path: the $platform case ended" >&2; return 1; }
  done
  [ "$answer" = "$expected" ] || { echo "hot path: the $platform case answered $answer" >&2; return 1; }
}
tell() {
  echo "$2" >&"${to_case[$1]}"
  await "$1" done
}
await elevated ready
await standard-user ready
echo "hot path: the log directories hold $(wc -l <"$work/elevated/kept-logs") (elevated) and" \
  "$(wc -l <"$work/standard-user/kept-logs") (standard user) files in every round (the installation's logs)"
for _ in $(seq "$rounds"); do
  tell elevated round
  tell standard-user round
done
for _ in $(seq "$rounds"); do
  tell elevated parts
  tell standard-user parts
done
for platform in elevated standard-user; do
  echo end >&"${to_case[$platform]}"
  wait "${case_pid[$platform]}"
done
trap - EXIT
for platform in elevated standard-user; do
  if grep -qv ' hot=1 result=0' "$work/$platform/parts"; then
    echo "hot path: the $platform parts were not timed on a hot run" >&2
    exit 1
  fi
done

declare -A wall working private
for name in "${elevated_names[@]}"; do
  wall[$name]=$(field_median median_ms "$work/elevated/$name")
  working[$name]=$(field_median peak_working_set_kb "$work/elevated/$name")
  private[$name]=$(field_median peak_private_kb "$work/elevated/$name")
done
for name in "${standard_user_names[@]}"; do
  wall[user-$name]=$(field_median median_ms "$work/standard-user/$name")
  working[user-$name]=$(field_median peak_working_set_kb "$work/standard-user/$name")
  private[user-$name]=$(field_median peak_private_kb "$work/standard-user/$name")
done
# One line of ratios: time, peak working set and peak private bytes of a
# program against another.
ratios() {
  echo "time $(ratio "${wall[$1]}" "${wall[$2]}"), peak working set $(ratio "${working[$1]}" "${working[$2]}")," \
    "peak private $(ratio "${private[$1]}" "${private[$2]}")"
}
echo "hot path: medians of $rounds rounds, the two platforms taking turns round by round and the programs of each" \
  "taking turns in its rounds"
for name in "${elevated_names[@]}"; do
  echo "hot path: elevated (Wine 8): $name: ${wall[$name]} ms, peak working set ${working[$name]} KB," \
    "peak private ${private[$name]} KB"
done
for name in "${standard_user_names[@]}"; do
  echo "hot path: standard user (Wine 10): $name: ${wall[user-$name]} ms, peak working set" \
    "${working[user-$name]} KB, peak private ${private[user-$name]} KB"
done
# Where the time goes: the do-nothing program is process start, C runtime and
# exit; the imports program adds its imports and loading msi.dll from System32
# as the product does, with what it brings; the rest is the product's own work.
# The median of the rounds' own time ratios: a program and its floor ran in
# the same round, so a round slowed as a whole by the machine's load counts
# as one ratio among the others instead of moving either median alone.
paired() {
  paste -d ' ' <(sed -n 's/.*median_ms=\([0-9.]*\).*/\1/p' "$work/$1/$2") \
    <(sed -n 's/.*median_ms=\([0-9.]*\).*/\1/p' "$work/$1/$3") | awk '{ printf "%.4f\n", $1 / $2 }' | median
}
echo "hot path: elevated install against imports and msi.dll: $(ratios install imports)," \
  "time round by round $(paired elevated install imports) (goal: at most 1.05)"
echo "hot path: elevated upgrade against imports and msi.dll: $(ratios upgrade imports)," \
  "time round by round $(paired elevated upgrade imports) (goal: at most 1.05)"
echo "hot path: standard user's install against imports and msi.dll: $(ratios user-install user-imports)," \
  "time round by round $(paired standard-user install imports) (goal: at most 1.05)"
for name in install upgrade full-size; do
  echo "hot path: elevated $name against do-nothing: $(ratios "$name" do-nothing) (goal: at most 3)"
done
echo "hot path: standard user's install against do-nothing: $(ratios user-install user-do-nothing) (goal: at most 3)"
echo "hot path: elevated imports and msi.dll against do-nothing: $(ratios imports do-nothing)"
echo "hot path: standard user's imports and msi.dll against do-nothing: $(ratios user-imports user-do-nothing)"
echo "hot path: full-size against stand-in: $(ratios full-size install) (goal: no growth with the package)"
standin_bytes=$(stat -c %s "$standin_build/runtime/QuorvelPlatform-$carried.msi")
large_bytes=$(stat -c %s "$large_package")
awk -v a="${wall[install]}" -v b="${wall[full-size]}" -v sa="$standin_bytes" -v sb="$large_bytes" \
  'BEGIN { printf "hot path: package size slope %.3f ms per 100 MB carried (%d to %d bytes)\n", (b - a) * 1e8 / (sb - sa), sa, sb }'

parts=(data_dir_ms descriptor_ms retention_ms log_open_ms construct_ms initialize_ms detection_ms enumerate_ms
  record_load_ms store_ms log_line_ms run_ms destroy_ms log_close_ms total_ms)
for platform in elevated standard-user; do
  summary=""
  for part in "${parts[@]}"; do
    summary+=" ${part%_ms}=$(field_median "$part" "$work/$platform/parts")"
  done
  echo "hot path: $platform: in-process parts of the hot install, ms (medians of $rounds runs):$summary"
  echo "hot path: $platform: the product's own log, \"Log file opened.\" to \"Log file closed.\":" \
    "median $(median <"$work/$platform/spans") ms ($(wc -l <"$work/$platform/spans") hot runs)"
done
