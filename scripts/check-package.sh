#!/usr/bin/env bash
# Refuses a package that lacks what the bootstrapper relies on. A mismatch here
# would otherwise show only on users' machines, for example as an upgrade that
# never ends.
# usage: check-package.sh <package.msi> <expected ProductVersion> <expected UpgradeCode>
set -uo pipefail
pkg=$1 version=$2 upgrade=$3
fail() { echo "QPL_PACKAGE $pkg: $*" >&2; exit 1; }

[ -f "$pkg" ] && [ -r "$pkg" ] || fail "missing or unreadable"
command -v msiinfo >/dev/null || fail "msiinfo is not installed (run scripts/install-deps.sh)"
props=$(msiinfo export "$pkg" Property 2>/dev/null) || fail "not a Windows Installer package (no Property table)"
sequence=$(msiinfo export "$pkg" InstallExecuteSequence 2>/dev/null) || fail "has no InstallExecuteSequence table"

prop() { printf '%s\n' "$props" | tr -d '\r' | awk -F'\t' -v n="$1" '$1 == n { print $2; exit }'; }
upper() { printf '%s' "$1" | tr '[:lower:]' '[:upper:]'; }

[ "$(upper "$(prop UpgradeCode)")" = "$(upper "$upgrade")" ] \
  || fail "UpgradeCode is '$(prop UpgradeCode)', expected $upgrade"
[ "$(prop ProductVersion)" = "$version" ] \
  || fail "ProductVersion is '$(prop ProductVersion)', expected $version (the carried version, set in CMakeLists.txt)"
[ "$(prop ALLUSERS)" = "1" ] || fail "ALLUSERS is '$(prop ALLUSERS)', expected 1 (a per-machine package)"
secure=";$(prop SecureCustomProperties);"
for name in QPLPRODUCTID SKIPREMOVEEXISTING; do
  case "$secure" in *";$name;"*) ;; *) fail "SecureCustomProperties lacks $name" ;; esac
done
condition=$(printf '%s\n' "$sequence" | tr -d '\r' | awk -F'\t' '$1 == "RemoveExistingProducts" { print $2; found=1 } END { if (!found) print "<absent>" }')
[ "$condition" = "NOT SKIPREMOVEEXISTING" ] \
  || fail "RemoveExistingProducts condition is '$condition', expected 'NOT SKIPREMOVEEXISTING'"
echo "carried package $pkg: version $version, upgrade code $upgrade, checks passed"
