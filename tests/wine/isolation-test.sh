#!/usr/bin/env bash
# What scripts/run-windows-case promises every Windows run, shown with Wine's
# own cmd.exe in a copy of the suite's template, on the platform given:
#  - a run's machine state (a file on C:, an HKLM key) is gone for the next
#    run, and the same probes do see it within the run that made it;
#  - a write into the template every run starts from (a program reaches it
#    through Z:) fails at the write, and so fails the run that made it; the
#    same write beside the template succeeds, and the next run starts;
#  - Wine runs with address randomization off;
#  - a failing run keeps its changed files, registry files first, within the
#    size it is given;
#  - a sandbox that cannot be made, and a template that cannot be booted, fail
#    the run with one line naming the step, having run nothing.
# usage: isolation-test.sh <source dir> <work dir> <suite's wine root> [--wine10]
set -uo pipefail
src=$1 work=$2 suite_root=$3
platform=(${4:+"$4"})
launcher=$src/scripts/run-windows-case
status=0
problem() { echo "FAIL: $*"; status=1; }
run() { "$launcher" "${platform[@]}" --root "$work/root" cmd.exe /c "$1" >"$work/out.log" 2>&1; }
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

rm -rf "$work"
mkdir -p "$work/root"
"$launcher" "${platform[@]}" --root "$suite_root" --boot >/dev/null || exit 1
cp -a "$suite_root/template" "$work/root/template"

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

# A planted write into the template fails where it is made: the program is
# refused the file (exit 9 here, the file it wrote missing), so the run that
# makes it fails, and the template holds nothing of it. The same write to a
# file beside the template is made: the write itself would have worked.
template_file=$work/root/template/drive_c/planted-leak.txt
beside_file=$work/root/planted-beside.txt
write() { run "echo leaked> $(windows_path "$1") & if not exist $(windows_path "$1") exit 9"; }
write "$template_file"
code=$?
[ "$code" -eq 9 ] && grep -q 'Access denied' "$work/out.log" ||
  { problem "a write into the template was not refused (exit $code, 9 means refused)"; cat "$work/out.log"; }
[ ! -e "$template_file" ] || problem "a run wrote into the template: $template_file"
write "$beside_file"
code=$?
[ "$code" -eq 0 ] && grep -q leaked "$beside_file" ||
  { problem "the same write beside the template was not made (exit $code)"; cat "$work/out.log"; }
run 'exit 0' || { problem "the run after a refused write into the template failed"; cat "$work/out.log"; }

# Wine runs with address randomization off (scripts/run-windows-case says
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
kept=$(sed -n 's/^run-windows-case: exit 3, changed files kept at \(.*\) (at most 1 MB)$/\1/p' "$work/out.log")
if [ -z "$kept" ] || [ ! -d "$kept" ]; then
  problem "the failing run kept nothing"; cat "$work/out.log"
else
  grep -q diagnosis "$kept/drive_c/windows/temp/case.log" || problem "the failing run's log is not kept"
  grep -q '^system.reg ' "$kept/left-out.txt" || problem "system.reg, over the bound, is not listed as left out"
  [ "$(du -sb "$kept" | cut -f1)" -le $((1024 * 1024 + 65536)) ] || problem "$kept holds more than the 1 MB bound"
fi

# Namespaces refused (as where user namespaces are off): bubblewrap says why
# and the run fails naming the step, having run nothing.
mkdir -p "$work/refusing-sandbox"
printf '#!/bin/sh\necho "bwrap: No permissions to create new namespace" >&2\nexit 1\n' >"$work/refusing-sandbox/bwrap"
chmod +x "$work/refusing-sandbox/bwrap"
ran_file=$work/root/ran.txt
PATH="$work/refusing-sandbox:$PATH" run "echo ran> $(windows_path "$ran_file") & exit 0"
code=$?
[ "$code" -ne 0 ] && grep -q "^run-windows-case: step 'sandbox' failed" "$work/out.log" && [ ! -e "$ran_file" ] ||
  { problem "a sandbox that could not be made did not fail the run naming its step (exit $code)"; cat "$work/out.log"; }
# The same command in a real sandbox does run.
run "echo ran> $(windows_path "$ran_file") & exit 0" && [ -e "$ran_file" ] ||
  problem "the command the refused sandbox should have run fails in a real one"

# A boot that ends having made nothing (seen once with Wine's own wineboot):
# the run that finds the template unbooted fails naming the boot's step and
# showing what Wine printed, having run nothing.
mkdir -p "$work/refusing-boot"
printf '#!/bin/sh\necho "wine: could not load kernel32.dll"\nexit 0\n' >"$work/refusing-boot/wineboot"
chmod +x "$work/refusing-boot/wineboot"
rm -f "$ran_file"
PATH="$work/refusing-boot:$PATH" "$src/scripts/run-windows-case" "${platform[@]}" --root "$work/unbooted" \
  cmd.exe /c "echo ran> $(windows_path "$ran_file") & exit 0" >"$work/out.log" 2>&1
code=$?
[ "$code" -ne 0 ] && grep -q "^wine-template: step 'wineboot -i' failed" "$work/out.log" &&
  grep -q 'could not load kernel32.dll' "$work/out.log" && [ ! -e "$ran_file" ] ||
  { problem "a template that was not booted did not fail the run naming the step and Wine's words (exit $code)"; cat "$work/out.log"; }

[ -z "$(ls "$work/root/prefixes")" ] || problem "runs left prefixes behind: $(ls "$work/root/prefixes")"

[ $status -eq 0 ] && echo "runs are isolated, a write into the template fails, a failure keeps at most its bound" &&
  rm -rf "$work"
exit $status
