# Shared by the benchmark scripts: paths, the Windows case each benchmark runs
# in and a few helpers. Sourced, not run.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_dir=$root/build/bench-large
standin_build=$root/build/windows
large_build=$bench_dir/product
# The benchmark programs (cmake/Bench.cmake): those of the standard build, and
# the extraction timer of the build that carries the full-size package.
tools=$standin_build/bench
large_tools=$large_build/bench
large_package=$tools/QuorvelPlatform-large.msi

# A benchmark never ends on a failure without saying what failed: under
# set -e a command that fails (a pipeline whose grep found nothing, a wine
# call) would otherwise end the script with its status and no word. Functions
# and command substitutions inherit the trap (set -E).
set -E
trap 'bench_status=$?; echo "$(basename "$0"): line $LINENO: \"$BASH_COMMAND\" failed (status $bench_status)" >&2' ERR

# A benchmark is one Windows case (scripts/run-windows-case --unix): the
# script starts itself again inside it, in a prefix of its own made fresh from
# the standard build's template, which goes with the case, and with Wine run as
# in every test. Inside, the prefix's server is started and kept running for
# the whole benchmark, so that no measurement pays for starting it. Called
# first by each benchmark, with the script's arguments.
in_windows_case() {
  if [ -z "${QPL_BENCH_CASE:-}" ]; then
    export QPL_BENCH_CASE=1
    exec "$root/scripts/run-windows-case" --root "$standin_build/wine" --unix "$0" "$@"
  fi
  start_case_server
}

# Inside a case: the prefix, and its server started and kept running for the
# whole benchmark.
start_case_server() {
  prefix=$WINEPREFIX
  wineserver -p
}

# The carried version, as the build was given it (CMakeLists.txt).
carried_version() {
  local version
  version=$(sed -n 's/.*CarriedVersionNarrowText = "\(.*\)";/\1/p' "$standin_build/generated/package/RuntimeIdentity.h")
  [ -n "$version" ] || { echo "the carried version is not in $standin_build: run bench/setup.sh" >&2; return 1; }
  printf '%s' "$version"
}

# A Unix path as Wine names it.
win() { printf 'Z:%s' "$(realpath -m "$1")" | tr / '\\'; }

# The median of numbers given one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# One field (name=value) of a launcher line.
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" | head -1; }

# The elevated product's log directory in the benchmark prefix.
machine_logs() { printf '%s' "$prefix/drive_c/ProgramData/Quorvel/QuorvelPlatform/QPLInstaller/Logs"; }

# A standard user's log directory in the benchmark prefix (there is one user);
# it exists once a run of that user has started.
user_logs() {
  local found=("$prefix"/drive_c/users/*/AppData/Local/"Quorvel Studios"/"Quorvel Platform"/QPLInstaller/Logs)
  [ -d "${found[0]}" ] || { echo "no standard user's log directory in $prefix" >&2; return 1; }
  printf '%s' "${found[0]}"
}

# The log directory the measured runs write in: the elevated product's, unless
# the benchmark set hot_log_dir (to the standard user's, say).
hot_logs() { printf '%s' "${hot_log_dir:-$(machine_logs)}"; }

# Installs the stand-in runtime for real, with the stand-in product, and
# registers the given id: from then on a run with that id finds the runtime
# installed and the caller registered, as a launcher does at every start.
install_runtime() {
  local status=0
  wine "$standin_build/QPLInstaller.exe" /install "productid=$1" /quiet >/dev/null || status=$?
  if [ "$status" != 0 ]; then
    echo "the installation of the stand-in runtime failed with $status" >&2
    return 1
  fi
}

# The hot run's caller and the command line a launcher gives at every start.
hot_caller=6c0e2f4b9a8d4b7e8f1a2c3d4e5f6a7b
hot_install=(/install "productid=$hot_caller" /quiet)

# Starts a benchmark of the hot run, in its case: an empty work directory (the
# variable work, below bench_dir, under the given name), the runtime installed
# with the caller registered, and that log directory remembered as the one
# every round starts from.
start_hot_bench() {
  work=$bench_dir/$1
  rm -rf "$work"
  mkdir -p "$work"
  install_runtime "$hot_caller"
  remember_logs
}

# The log directory as it is now is the one every measured round starts
# from: new_logs lists what a round added, drop_new_logs removes it.
remember_logs() { ls -1 "$(hot_logs)" | sort >"$work/kept-logs"; }
new_logs() {
  ls -1 "$(hot_logs)" | sort | comm -13 "$work/kept-logs" - | sed "s|^|$(hot_logs)/|"
}
drop_new_logs() { new_logs | while IFS= read -r path; do rm -f "$path"; done; }

# Milliseconds from the first line of a program log to its last, by the
# lines' own time stamps ([YYYY.MM.DD-HH.MM.SS:mmm]).
log_span_ms() {
  tr -d '\r' <"$1" | awk '{ t = substr($0, 13, 2) * 3600000 + substr($0, 16, 2) * 60000 + substr($0, 19, 2) * 1000 + substr($0, 22, 3)
    if (NR == 1) first = t; last = t }
    END { d = last - first; if (d < 0) d += 86400000; print d }'
}

# The median of one field (name=value) over every line of a file.
field_median() { sed -En "s/(^|.* )$1=([0-9.]+).*/\2/p" "$2" | median; }

# Fails unless the logs added since remember_logs are the given number of
# program logs, each of a run that found nothing to do.
check_hot_runs() {
  local count=0 path
  while IFS= read -r path; do
    grep -q 'FApplication: No action is required' "$path" || { echo "not a hot run: $path" >&2; return 1; }
    count=$((count + 1))
  done < <(new_logs)
  [ "$count" = "$1" ] || { echo "expected $1 program logs, found $count" >&2; return 1; }
}
