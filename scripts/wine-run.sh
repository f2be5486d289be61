#!/usr/bin/env bash
# Runs one Windows program in a prefix of its own made from the booted
# template, so that it never sees what another run left behind.
#
# Where namespaces can be made (running as root, as the suite does here), the
# prefix is an overlay whose lower layer is the template: making it costs nothing, and
# everything the run writes lands in an upper layer of its own. The run gets
# its own mount and process namespaces; when it passes, ending the namespace
# kills the prefix's server and its helper processes at once, instead of
# waiting seconds for them to shut down. Elsewhere, or with QPL_WINE_COPY set,
# the template is copied.
#
# A failing run (or any run with QPL_KEEP_PREFIX set) keeps what diagnosis
# needs: the files the run added or changed, laid out as in the prefix, the
# registry files first, at most QPL_KEEP_MB megabytes (default 32) per run, in
# at most QPL_KEEP_RUNS kept folders (default 32) under <wine root>/kept; a run
# with QPL_KEEP_PREFIX set keeps its files whatever is kept already.
#
# The template is shared by every run, so a run that changes it (a program can
# reach any host path through Z:) fails here, and every later run refuses to
# start until the template is booted again.
#
# usage: wine-run.sh <wine root> <program.exe> [arguments...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# Inside the namespaces: mount the overlay, run, and on a failure (or when
# asked to keep) let the server write the registry out before the namespace
# ends. The marker tells the caller that the overlay was made.
if [ "${1:-}" = "--in-namespace" ]; then
  template=$2 run=$3
  shift 3
  mount -t overlay overlay -o "lowerdir=$template,upperdir=$run/upper,workdir=$run/work" "$run/prefix" \
    2>/dev/null || exit 1
  : >"$run/mounted"
  export WINEPREFIX=$run/prefix
  wine "$@"
  status=$?
  if [ "$status" -ne 0 ] || [ -n "${QPL_KEEP_PREFIX:-}" ]; then
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
  fi
  exit "$status"
fi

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

mkdir -p "$root/prefixes"
run=$(mktemp -d "$root/prefixes/XXXXXX")
mkdir -p "$run/upper" "$run/work" "$run/prefix"
status=1
if [ -z "${QPL_WINE_COPY:-}" ] && unshare --mount --pid --fork --mount-proc true 2>/dev/null; then
  unshare --mount --pid --fork --mount-proc --propagation private \
    "$here/wine-run.sh" --in-namespace "$template" "$run" "$@"
  status=$?
fi
if [ -f "$run/mounted" ]; then
  changes=$run/upper
  newer=()
else
  # No namespace or no overlay here: a copy of the template. Files the run
  # writes changed after the stamp (ctime: the Windows Installer sets files
  # times of its own).
  echo "wine-run: copying the template (QPL_WINE_COPY set, or no namespaces here)" >&2
  rm -rf "$run/upper" "$run/work"
  cp -a "$template/." "$run/prefix/"
  touch "$run/started"
  WINEPREFIX=$run/prefix wine "$@"
  status=$?
  WINEPREFIX=$run/prefix wineserver -k >/dev/null 2>&1
  WINEPREFIX=$run/prefix wineserver -w >/dev/null 2>&1
  changes=$run/prefix
  newer=(-cnewer "$run/started")
fi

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
    # Registry files, then logs, then everything else smallest first.
    (cd "$changes" && find . -type f "${newer[@]}" -printf '%s %P\n') |
      awk '{ size = $1; name = substr($0, index($0, " ") + 1)
             rank = name ~ /\.reg$/ ? 0 : (tolower(name) ~ /\.log$/ ? 1 : 2)
             printf "%d %012d %s\n", rank, size, name }' |
      sort | while read -r _ size name; do
        size=$((10#$size))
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
