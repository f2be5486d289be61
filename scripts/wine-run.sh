#!/usr/bin/env bash
# Runs one Windows program in a prefix of its own made from the booted
# template, so that it never sees what another run left behind.
#
# The run is sandboxed by bubblewrap: mount and process namespaces of its own,
# in which scripts/wine-in-sandbox.sh mounts the prefix as an overlay on the
# template (making it costs nothing; everything the run writes lands in an
# upper layer of its own) and runs the program. When the program ends, or
# this script is stopped, the sandbox ends and every process in it with it:
# the prefix's server and helpers never outlive the run. A sandbox that cannot
# be made (bubblewrap missing, no namespaces) fails the run with one line
# naming the step; there is no other way to run a case.
#
# A failing run (or any run with QPL_KEEP_PREFIX set) keeps what diagnosis
# needs: the files the run added or changed, laid out as in the prefix, the
# registry files first, then logs, then the rest, each kind smallest first, at
# most QPL_KEEP_MB megabytes (default 32) per run, in at most QPL_KEEP_RUNS
# kept folders (default 32) under <wine root>/kept; a run with QPL_KEEP_PREFIX
# set keeps its files whatever is kept already.
#
# The template is shared by every run, so a run that changes it (a program can
# reach any host path through Z:) fails here, and every later run refuses to
# start until the template is booted again.
#
# usage: wine-run.sh <wine root> <program.exe> [arguments...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

root=$(realpath -m "$1")
shift
template="$root/template"
changed_note="$root/template-changed.txt"
if [ -f "$changed_note" ]; then
  echo "wine-run: the template was changed by an earlier run (see $changed_note); every later run" \
    "would see that change: run scripts/wine-template.sh $template (the wine.template test) to boot it again" >&2
  exit 1
fi
[ -f "$template/.qpl-template" ] && [ -f "$root/template.manifest" ] ||
  { echo "wine-run: no template at $template (run the wine.template test)" >&2; exit 1; }
# No menu entries for the desktop: wineboot waits for winemenubuilder at the
# start of every prefix's session, about half a second.
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

command -v bwrap >/dev/null ||
  { echo "wine-run: step 'sandbox' failed: bubblewrap (bwrap) is not installed; scripts/install-deps.sh installs it" >&2; exit 1; }

mkdir -p "$root/prefixes"
run=$(mktemp -d "$root/prefixes/XXXXXX")
mkdir -p "$run/upper" "$run/work" "$run/prefix"
bwrap --bind / / --dev-bind /dev /dev --proc /proc --unshare-pid --die-with-parent \
  -- "$here/wine-in-sandbox.sh" "$template" "$run" "$@"
status=$?
if [ ! -f "$run/entered" ]; then
  echo "wine-run: step 'sandbox' failed: bubblewrap could not make the run's namespaces (exit $status; its reason is above)" >&2
  rm -rf "$run"
  exit 1
fi
if [ ! -f "$run/mounted" ]; then
  rm -rf "$run"
  exit 1
fi
changes=$run/upper

# The template must be as it was booted.
if ! find "$template" -printf '%P %s %T@\n' | sort | cmp -s - "$root/template.manifest"; then
  {
    echo "changed by: $*"
    find "$template" -printf '%P %s %T@\n' | sort | diff "$root/template.manifest" - | head -n 20
  } >"$changed_note"
  echo "wine-run: the program changed the template that every run starts from:" >&2
  sed 's/^/  /' "$changed_note" >&2
  [ "$status" -eq 0 ] && status=1
fi

keep_mb=${QPL_KEEP_MB:-32}
keep_runs=${QPL_KEEP_RUNS:-32}
if [ "$status" -ne 0 ] || [ -n "${QPL_KEEP_PREFIX:-}" ]; then
  kept_root="$root/kept"
  mkdir -p "$kept_root"
  # A run asked to keep (QPL_KEEP_PREFIX) keeps whatever failures kept before.
  if [ -z "${QPL_KEEP_PREFIX:-}" ] && [ "$(find "$kept_root" -mindepth 1 -maxdepth 1 | wc -l)" -ge "$keep_runs" ]; then
    echo "wine-run: exit $status, nothing kept: $kept_root already holds $keep_runs runs" >&2
  else
    name=$(basename "$1" .exe)
    for argument in "$@"; do
      case $argument in --gtest_filter=*) name="$name.${argument#--gtest_filter=}" ;; esac
    done
    kept=$(mktemp -d "$kept_root/$(printf '%s' "$name" | tr -c 'A-Za-z0-9._-' '_' | cut -c1-100).XXXXXX")
    budget=$((keep_mb * 1024 * 1024))
    # Registry files, then logs, then everything else, each kind smallest first.
    (cd "$changes" && {
      find . -type f -name '*.reg' -printf '%s %P\n' | sort -n
      find . -type f -iname '*.log' ! -name '*.reg' -printf '%s %P\n' | sort -n
      find . -type f ! -iname '*.log' ! -name '*.reg' -printf '%s %P\n' | sort -n
    }) |
      while read -r size name; do
        if [ "$size" -le "$budget" ]; then
          mkdir -p "$kept/$(dirname "$name")"
          cp -p "$changes/$name" "$kept/$name"
          budget=$((budget - size))
        else
          echo "$name ($size bytes)" >>"$kept/left-out.txt"
        fi
      done
    echo "wine-run: exit $status, changed files kept at $kept (at most $keep_mb MB)" >&2
  fi
fi
rm -rf "$run"
exit "$status"
