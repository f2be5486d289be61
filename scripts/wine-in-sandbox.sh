#!/usr/bin/env bash
# The inside of one Windows run's sandbox, which scripts/wine-run.sh makes
# with bubblewrap (mount and process namespaces of the run's own): mounts the
# run's prefix as an overlay whose lower layer is the template, so that
# everything the run writes lands in its upper layer, and runs the program.
# When the program failed (or QPL_KEEP_PREFIX is set) the Wine server is ended
# first, which writes the registry out for diagnosis; otherwise the sandbox's
# end takes the server and its helpers along at once. The marker files tell
# wine-run.sh how far the run got.
# usage: wine-in-sandbox.sh <template> <run folder> <program.exe> [arguments...]
set -uo pipefail
template=$1 run=$2
shift 2
: >"$run/entered"
mount -t overlay overlay -o "lowerdir=$template,upperdir=$run/upper,workdir=$run/work" "$run/prefix" ||
  { echo "wine-run: step 'overlay' failed: cannot mount the run's prefix over $template" >&2; exit 1; }
: >"$run/mounted"
export WINEPREFIX=$run/prefix
# Address randomization off for Wine and everything it starts. Debian 12's
# Wine 8 loader is not position-independent and sits at 0x7d000000; the
# kernel starts its heap at a random place up to a gigabyte above it, and now
# and then on the page where every Wine process must map the system's shared
# data (0x7ffe0000): that process ends inside its start-up ("failed to map the
# shared user data"), and the CreateProcess that made it fails with 1359.
# Without randomization the heap starts right after the loader, every time.
setarch -R wine "$@"
status=$?
if [ "$status" -ne 0 ] || [ -n "${QPL_KEEP_PREFIX:-}" ]; then
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
fi
exit "$status"
