#!/usr/bin/env bash
# Boots the Wine prefix that every Windows run starts from. Kept between
# runs: each run sees it as the read-only lower layer of its own prefix, and
# the template itself is bound read-only in the run's sandbox
# (scripts/run-windows-case, which runs this script under the platform's Wine
# when it finds the template unbooted, or with --boot).
#
# A step that fails stops the script with one line naming it, and the last
# lines Wine printed, which are otherwise kept out of the suite's output
# (<template>.boot.log holds them all).
# usage: wine-template.sh <template dir>
set -uo pipefail
template=$(realpath -m "$1")
stamp="$template/.qpl-template"
boot_log="$template.boot.log"

fail() {
  echo "wine-template: step '$1' failed: $2" >&2
  [ -s "$boot_log" ] && tail -n 5 "$boot_log" | sed 's/^/  /' >&2
  exit 1
}

version=$(wine --version 2>/dev/null) || fail "wine --version" "wine is not installed or does not start"
# A template is kept while the Wine that booted it and the way it is prepared
# are the same.
stamp_text="$version, services on demand"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_text" ]; then
  echo "wine template ready: $template ($version)"
  exit 0
fi
rm -rf "$template" && mkdir -p "$template" || fail "make the folder" "cannot make $template"
export WINEPREFIX=$template WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
: >"$boot_log"
# Without address randomization, as every run (scripts/run-windows-case).
setarch -R wineboot -i >>"$boot_log" 2>&1 || fail "wineboot -i" "Wine could not boot the prefix at $template (see $boot_log)"
wineserver -w >>"$boot_log" 2>&1 || fail "wineserver -w" "the prefix's Wine server did not end (see $boot_log)"
# wineboot has been seen to end with 0 having made nothing: a booted prefix
# has its registry.
[ -f "$template/system.reg" ] && [ -d "$template/drive_c/windows/system32" ] ||
  fail "wineboot -i" "it ended without making the prefix's registry and system folder (see $boot_log)"
# Services that no run uses start when a program asks for one, not at the
# start of each prefix's session: every run has a session of its own, and each
# of these is a process started before the run's program can start. MountMgr
# stays: it tells programs which drive a path lies on.
for service in Eventlog NDIS nsiproxy PlugPlay; do
  key="HKLM\\System\\CurrentControlSet\\Services\\$service"
  if setarch -R wine reg query "$key" >>"$boot_log" 2>&1; then
    setarch -R wine reg add "$key" /v Start /t REG_DWORD /d 3 /f >>"$boot_log" 2>&1 ||
      fail "start on demand" "cannot make the $service service start on demand (see $boot_log)"
  fi
done
wineserver -w >>"$boot_log" 2>&1 || fail "wineserver -w" "the prefix's Wine server did not end (see $boot_log)"
echo "$stamp_text" >"$stamp"
echo "wine template booted: $template ($version)"
