#!/usr/bin/env bash
# What scripts/wine-run.sh promises every Windows-side run, shown with Wine's
# own cmd.exe in a copy of the suite's template:
#  - a run's machine state (a file on C:, an HKLM key) is gone for the next
#    run, and the same probes do see it within the run that made it;
#  - a run that leaks into the template every run starts from (through Z:)
#    fails, naming what changed, and later runs refuse to start (until
#    scripts/wine-template.sh boots it again);
#  - Wine runs with address randomization off;
#  - a failing run keeps its changed files, registry files first, within the
#    size it is given;
#  - a sandbox that cannot be made, and a template that cannot be booted, fail
#    with one line naming the step.
# usage: isolation-test.sh <source dir> <work dir> <suite's wine root>
set -uo pipefail
src=$1 work=$2 suite_root=$3
status=0
problem() { echo "FAIL: $*"; status=1; }
run() { "$src/scripts/wine-run.sh" "$work/root" cmd.exe /c "$1" >"$work/out.log" 2>&1; }

rm -rf "$work"
mkdir -p "$work/root"
"$src/scripts/wine-template.sh" "$suite_root/template" >/dev/null || exit 1
cp -a "$suite_root/template" "$work/root/template"
"$src/scripts/wine-template.sh" "$work/root/template" >/dev/null || exit 1

probes='if not exist C:\qpl-leak.txt exit 7 & reg query HKLM\Software\QplLeak >nul 2>&1 || exit 8'
run "echo left> C:\qpl-leak.txt & reg add HKLM\Software\QplLeak /f >nul & $probes"
code=$?
[ "$code" -eq 0 ] || { problem "the run that leaves state could not see it itself (exit $code)"; cat "$work/out.log"; }
run "$probes"
code=$?
[ "$code" -eq 7 ] || problem "the file on C: of the run before was seen by the next run (exit $code, 7 means absent)"
run 'reg query HKLM\Software\QplLeak >nul 2>&1 || exit 8'
code=$?
[ "$code" -eq 8 ] || problem "the HKLM key of the run before was seen by the next run (exit $code, 8 means absent)"

# Wine runs with address randomization off (scripts/wine-in-sandbox.sh says
# why): the personality of the sandbox's processes, read through Z: (Wine's
# server, started by the run, opens the file), holds ADDR_NO_RANDOMIZE.
run 'type Z:\proc\self\personality'
personality=$(tr -d '\r' <"$work/out.log" | grep -m1 -oE '^[0-9a-f]{8}$')
[ -n "$personality" ] && (( 0x$personality & 0x0040000 )) ||
  { problem "the run's processes have address randomization on (personality '${personality:-unread}')"; cat "$work/out.log"; }

# A failing run keeps its files within 1 MB: the registry (over 1 MB) is
# listed as left out, the log it wrote is kept.
rm -rf "$work/root/kept"
QPL_KEEP_MB=1 run 'echo diagnosis> C:\windows\temp\case.log & exit 3'
code=$?
[ "$code" -eq 3 ] || problem "the failing run's status is $code, not 3"
kept=$(sed -n 's/^wine-run: exit 3, changed files kept at \(.*\) (at most 1 MB)$/\1/p' "$work/out.log")
if [ -z "$kept" ] || [ ! -d "$kept" ]; then
  problem "the failing run kept nothing"; cat "$work/out.log"
else
  grep -q diagnosis "$kept/drive_c/windows/temp/case.log" || problem "the failing run's log is not kept"
  grep -q '^system.reg ' "$kept/left-out.txt" || problem "system.reg, over the bound, is not listed as left out"
  [ "$(du -sb "$kept" | cut -f1)" -le $((1024 * 1024 + 65536)) ] || problem "$kept holds more than the 1 MB bound"
fi

# Namespaces refused (as where user namespaces are off): bubblewrap says why
# and the run fails naming the step, having run nothing.
mkdir -p "$work/refusing"
printf '#!/bin/sh\necho "bwrap: No permissions to create new namespace" >&2\nexit 1\n' >"$work/refusing/bwrap"
chmod +x "$work/refusing/bwrap"
PATH="$work/refusing:$PATH" run 'echo ran> C:\qpl-ran.txt & exit 0'
code=$?
[ "$code" -ne 0 ] && grep -q "^wine-run: step 'sandbox' failed" "$work/out.log" ||
  { problem "a sandbox that could not be made did not fail the run naming its step (exit $code)"; cat "$work/out.log"; }
# The same command in a real sandbox does run.
run 'echo ran> C:\qpl-ran.txt & exit 0' || problem "the command the refused sandbox should have run fails in a real one"

# A boot that ends having made nothing (seen once with Wine's own wineboot)
# fails naming the step and showing what Wine printed.
printf '#!/bin/sh\necho "wine: could not load kernel32.dll"\nexit 0\n' >"$work/refusing/wineboot"
chmod +x "$work/refusing/wineboot"
PATH="$work/refusing:$PATH" "$src/scripts/wine-template.sh" "$work/unbooted/template" >"$work/out.log" 2>&1
code=$?
[ "$code" -ne 0 ] && grep -q "^wine-template: step 'wineboot -i' failed" "$work/out.log" &&
  grep -q 'could not load kernel32.dll' "$work/out.log" ||
  { problem "a template that was not booted did not fail naming the step and Wine's words (exit $code)"; cat "$work/out.log"; }

# A planted leak: the run passes by its own account but changes the template.
leak_path=$(printf 'Z:%s' "$work/root/template/drive_c/planted-leak.txt" | tr / '\\')
run "echo leaked> $leak_path"
code=$?
[ "$code" -ne 0 ] || problem "a run that changed the template passed"
grep -q 'changed the template' "$work/out.log" && grep -q 'drive_c/planted-leak.txt' "$work/out.log" ||
  { problem "the run that changed the template did not say so, naming the file"; cat "$work/out.log"; }
run 'exit 0'
code=$?
[ "$code" -ne 0 ] && grep -q 'changed by an earlier run' "$work/out.log" ||
  { problem "a run after the template changed started (exit $code)"; cat "$work/out.log"; }
rm -f "$work/root/template-changed.txt"

[ -z "$(ls "$work/root/prefixes")" ] || problem "runs left prefixes behind: $(ls "$work/root/prefixes")"

[ $status -eq 0 ] && echo "runs are isolated, a leak into the template is caught, a failure keeps at most its bound" &&
  rm -rf "$work"
exit $status
