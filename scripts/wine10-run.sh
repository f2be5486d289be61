#!/usr/bin/env bash
# Runs a command of this source tree inside the Debian 13 root with Wine 10
# (scripts/wine10-root.sh makes it, or reuses it), so that the suite's own
# scripts run there unchanged. bubblewrap makes the run's view: the root as /,
# the tree (with its build) at the same path as on the host, the host's /dev,
# a /proc and a /tmp of the run's own; the environment and the working folder
# are passed on. All of it goes away with the run, leaving the shared root as
# it was; the Windows runs inside make sandboxes of their own in it
# (scripts/wine-run.sh).
# usage: wine10-run.sh <command> [arguments...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
root=$("$here/wine10-root.sh") || exit 1
command -v bwrap >/dev/null ||
  { echo "wine10-run: step 'sandbox' failed: bubblewrap (bwrap) is not installed; scripts/install-deps.sh installs it" >&2; exit 1; }
# Held for the whole run (the descriptor is inherited by everything below), so
# that wine10-root.sh --clean never removes a root a run is using.
exec 8<"$root/.qpl-root-complete" && flock -s 8 ||
  { echo "wine10-run: cannot hold $root for the run" >&2; exit 1; }
view=(--bind "$root" / --proc /proc --dev-bind /dev /dev --tmpfs /tmp --perms 0700 --dir /tmp/xdg
  --bind "$source_dir" "$source_dir" --chdir "$(pwd)" --die-with-parent
  --setenv PATH /usr/sbin:/usr/bin:/sbin:/bin --setenv XDG_RUNTIME_DIR /tmp/xdg)
# Made once empty first, so that a view that cannot be made is told apart from
# a command that fails.
bwrap "${view[@]}" -- true ||
  { echo "wine10-run: step 'sandbox' failed: bubblewrap could not make the run's view of $root (its reason is above)" >&2; exit 1; }
exec bwrap "${view[@]}" -- "$@"
