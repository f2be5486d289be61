#!/usr/bin/env bash
# The carried runtime's life on a clean Windows machine (Wine): an older runtime
# already present, a product installs, a second product registers, an upgrade
# to the carried version, then both uninstalls. Shows each exit code, the
# registration store and the program log of each step.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/windows
exe=$build/QPLInstaller.exe
older=$build/runtime/QuorvelPlatform-5.7.9.msi
[ -f "$exe" ] || { echo "demo: $exe is missing; run 'make windows' first" >&2; exit 1; }
# The carried version, as the build was given it (CMakeLists.txt).
carried=$(sed -n 's/.*CarriedVersionNarrowText = "\(.*\)";/\1/p' "$build/generated/package/RuntimeIdentity.h")
[ -n "$carried" ] || { echo "demo: the carried version is not in $build; run 'make windows' first" >&2; exit 1; }

# The whole demo is one Windows case (scripts/run-windows-case --unix): a
# machine of its own, made fresh from the build's template, gone at the end.
if [ -z "${QPL_DEMO_CASE:-}" ]; then
  QPL_DEMO_CASE=1 exec "$root/scripts/run-windows-case" --root "$build/wine" --unix "$0" "$@"
fi
prefix=$WINEPREFIX
# One server for every step: each step's registry and logs are read through it
# or after its process ended, so no step waits for the server to go.
wineserver -p

logs="$prefix/drive_c/ProgramData/Quorvel/QuorvelPlatform/QPLInstaller/Logs"
product_a=0f1e2d3c4b5a69788796a5b4c3d2e1f0
product_b=QuorvelLauncher
failures=0

store() {
  echo "  registration store:"
  wine reg query 'HKLM\Software\Wow6432Node\Quorvel Studios\QPL\RegisteredProducts' 2>/dev/null \
    | tr -d '\r' | sed -n 's/^    /    /p' | grep . || echo "    (none)"
  echo "  installed runtime version:"
  wine reg query 'HKLM\Software\Wow6432Node\Quorvel Studios\QPL\MainService' /v Version 2>/dev/null \
    | tr -d '\r' | sed -n 's/.*REG_SZ[[:space:]]*/    /p' | grep . || echo "    (not installed)"
}

step() {
  local title=$1 expected=$2
  shift 2
  echo
  echo "=== $title"
  echo "  QPLInstaller.exe $*"
  local before
  before=$(ls "$logs" 2>/dev/null | grep '^QPLInstaller-' || true)
  wine "$exe" "$@" >/dev/null 2>&1
  local code=$?
  echo "  exit code: $code (expected $expected)"
  [ "$code" -eq "$expected" ] || failures=$((failures + 1))
  local new
  new=$(comm -13 <(echo "$before") <(ls "$logs" 2>/dev/null | grep '^QPLInstaller-' || true))
  for f in $new; do
    echo "  program log $f:"
    tr -d '\r' <"$logs/$f" | sed 's/^/    /'
  done
  store
}

echo "=== an older runtime (5.7.9) is already installed"
wine msiexec /i "$(winepath -w "$older")" /qn >/dev/null 2>&1
store
step "a product installs the runtime it needs" 0 /install productid=$product_a /quiet
step "a second product registers" 0 /install productid=$product_b /quiet
step "the first product asks for at least the carried version" 0 /upgrade productid=$product_a minversion=$carried /quiet
step "the first product is uninstalled: the runtime stays for the second" 0 /uninstall productid=$product_a /quiet
step "the second product is uninstalled: the runtime goes" 0 /uninstall productid=$product_b /quiet
echo
echo "Windows Installer logs kept beside the program logs:"
ls "$logs" | grep '^MSI-' | sed 's/^/  /'
echo
if [ $failures -eq 0 ]; then echo "demo: every step ended as expected"; else echo "demo: $failures step(s) ended unexpectedly"; fi
[ $failures -eq 0 ]
