#!/usr/bin/env bash
# Makes, or reuses, the Debian 13 root in which the Windows suite runs a second
# time, under Wine 10: there a program starts as a standard user, where the
# host's Wine 8 starts every process elevated.
#
# The root is made by mmdebstrap in one call, with Wine and bubblewrap (the
# sandbox of every Windows run) installed from the Debian mirror this
# machine's apt already uses; nothing else is downloaded. It lives outside the build tree (QPL_WINE10_CACHE, default
# /var/cache/qpl-wine10) so that every clone on the machine shares it, in a
# folder named after what the root holds (the suite, the packages and the
# recipe's number below): a change to any of them makes a new root. A root is complete only once it is renamed into place, so a run that
# was stopped half-way is never mistaken for one that finished. Roots of other
# versions of this script (another clone, another commit) are kept: each run
# holds its root with a shared lock (scripts/run-windows-case --wine10), and only
# --clean removes roots, each one that no run holds and that is not this
# script's own; a root in use is left and named.
#
# Prints the root's path on standard output. A step that fails stops the
# script with a message naming that step.
# usage: wine10-root.sh [--clean]
set -uo pipefail
cache=${QPL_WINE10_CACHE:-/var/cache/qpl-wine10}
suite=trixie
packages=(wine wine64 mount bubblewrap)
# What the root holds, and so its name: the suite, the variant and the
# packages, and the recipe's number, raised whenever the way the root is made
# changes what it holds.
recipe=2
key=$(printf '%s\n' "recipe $recipe" "$suite" minbase "${packages[@]}" | sha256sum | cut -c1-16)
root="$cache/$key"

fail() {
  echo "wine10-root: step '$1' failed: $2" >&2
  echo "wine10-root: the Debian 13 root with Wine 10 could not be made; the suite does not run on that platform" >&2
  exit 1
}

if [ "${1:-}" = "--clean" ]; then
  [ -d "$cache" ] || exit 0
  status=0
  for old in "$cache"/*; do
    [ -d "$old" ] && [ "$old" != "$root" ] || continue
    case $old in *.partial) continue ;; esac # a maker's, under the cache's lock
    if [ ! -f "$old/.qpl-root-complete" ]; then
      rm -rf "$old" && echo "wine10-root: removed $old (never completed)"
      continue
    fi
    # A run holds its root with a shared lock on the completion mark; an
    # exclusive one is had only when none does.
    if flock -xn "$old/.qpl-root-complete" rm -rf "$old"; then
      rm -f "$old.log"
      echo "wine10-root: removed $old"
    else
      echo "wine10-root: kept $old: a run is using it" >&2
      status=1
    fi
  done
  exit "$status"
fi

if [ -f "$root/.qpl-root-complete" ]; then
  echo "$root"
  exit 0
fi

[ "$(id -u)" -eq 0 ] || fail "rights" "making the root needs root (mmdebstrap's chroot)"
mkdir -p "$cache" || fail "cache folder" "cannot create $cache"

# One maker at a time; a second caller waits and then reuses the result.
exec 9>"$cache/.lock" || fail "cache folder" "cannot write $cache/.lock"
flock 9
if [ -f "$root/.qpl-root-complete" ]; then
  echo "$root"
  exit 0
fi

command -v mmdebstrap >/dev/null || fail "mmdebstrap" "mmdebstrap is not installed (scripts/install-deps.sh installs it)"

# The mirror: QPL_DEBIAN_MIRROR, or the first Debian archive (not the security
# archive) named in apt's sources.
mirror=${QPL_DEBIAN_MIRROR:-}
if [ -z "$mirror" ]; then
  mirror=$(
    {
      for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed -n 's/^URIs:[[:space:]]*//p' "$f" | tr ' ' '\n'
      done
      for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\).*/\2/p' "$f"
      done
    } | grep -E '^https?://[^ ]+/debian/?$' | head -n 1
  )
fi
[ -n "$mirror" ] || fail "find the mirror" "no Debian archive in /etc/apt/sources.list* (set QPL_DEBIAN_MIRROR)"

# Debian's minimal base plus Wine: about 1 GB; ask for some room above it.
need_kb=$((1600 * 1024))
free_kb=$(df -Pk "$cache" | awk 'NR == 2 { print $4 }')
[ "${free_kb:-0}" -ge "$need_kb" ] ||
  fail "check space" "$cache has $((free_kb / 1024)) MB free, the root needs about $((need_kb / 1024)) MB"

rm -rf "$cache"/*.partial
partial="$root.partial"
log="$cache/$key.log"
: >"$log"
echo "wine10-root: making $root from $mirror (a minute or two; log $log)" >&2
start=$(date +%s)

keyring=()
[ -f /usr/share/keyrings/debian-archive-keyring.gpg ] &&
  keyring=(--keyring=/usr/share/keyrings/debian-archive-keyring.gpg)
packages_list=$(IFS=,; echo "${packages[*]}")
mmdebstrap --variant=minbase --include="$packages_list" "${keyring[@]}" "$suite" "$partial" "$mirror" >>"$log" 2>&1 ||
  { tail -n 5 "$log" >&2; rm -rf "$partial"; fail "mmdebstrap" "mmdebstrap $suite from $mirror with ${packages[*]} (see $log)"; }
# Wine finds itself through /proc: asked in the view every run has.
version=$(bwrap --bind "$partial" / --proc /proc --dev /dev --tmpfs /tmp --clearenv --setenv PATH /usr/bin:/bin \
  -- wine --version 2>>"$log")
case $version in
  wine-10.*) ;;
  *) rm -rf "$partial"; fail "check Wine's version" "the root's wine reports '$version', not 10.x" ;;
esac

echo "$version $suite $mirror" >"$partial/.qpl-root-complete"
mv "$partial" "$root" || fail "put the root in place" "cannot rename $partial to $root"
echo "wine10-root: made $root ($version) in $(($(date +%s) - start)) s, $(du -sm "$root" | cut -f1) MB" >&2
echo "$root"
