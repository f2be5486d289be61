#!/usr/bin/env bash
# Runs a command of this source tree inside the Debian 13 root with Wine 10
# (scripts/wine10-root.sh makes it, or reuses it), so that the suite's own
# scripts run there unchanged: the tree and its build are seen at the same
# paths as on the host, /proc and /dev are the host's, /tmp is private to the
# run, the environment and working folder are passed on, and all of it goes away with the run's mount namespace, leaving the
# shared root as it was.
# usage: wine10-run.sh <command> [arguments...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
root=$("$here/wine10-root.sh") || exit 1
# Held for the whole run (the descriptor is inherited by everything below), so
# that wine10-root.sh --clean never removes a root a run is using.
exec 8<"$root/.qpl-root-complete" && flock -s 8 ||
  { echo "wine10-run: cannot hold $root for the run" >&2; exit 1; }
# The tree's path exists in the root as an empty folder to mount on (made
# again inside the run when the tree lies below /tmp, which the run replaces).
[ -d "$root$source_dir" ] || mkdir -p "$root$source_dir" ||
  { echo "wine10-run: cannot make $root$source_dir to mount the tree on" >&2; exit 1; }
exec unshare --mount --fork --propagation private sh -c '
  root=$1 tree=$2; shift 2
  # The root is made a mount point of its own, so that the namespaces the
  # suite makes inside it (scripts/wine-run.sh) can change its propagation.
  mount --bind "$root" "$root" && mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" &&
    mount -t tmpfs tmpfs "$root/tmp" && mkdir -p "$root$tree" && mount --rbind "$tree" "$root$tree" ||
    { echo "wine10-run: cannot mount what the run needs in $root" >&2; exit 1; }
  mkdir -m 700 "$root/tmp/xdg"
  exec chroot "$root" /usr/bin/env PATH=/usr/sbin:/usr/bin:/sbin:/bin XDG_RUNTIME_DIR=/tmp/xdg \
    sh -c '\''cd "$1" && shift && exec "$@"'\'' in-root "$@"
' wine10-run "$root" "$source_dir" "$(pwd)" "$@"
