# Shared by the benchmark scripts: paths, the Wine prefix of the benchmarks
# and a few helpers. Sourced, not run.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_dir=$root/build/bench-large
standin_build=$root/build/windows
large_build=$bench_dir/product
tools=$bench_dir/tools
prefix=$bench_dir/prefix
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# A fresh copy of the booted template, with its own server kept running for
# the whole benchmark so that no measurement pays for starting it.
fresh_prefix() {
  stop_prefix
  mkdir -p "$prefix"
  cp -a "$standin_build/wine/template/." "$prefix/"
  export WINEPREFIX=$prefix
  wineserver -p
}

# Stops the prefix's server and removes the prefix (700 MB).
stop_prefix() {
  if [ -d "$prefix" ]; then
    WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX=$prefix wineserver -w >/dev/null 2>&1 || true
    rm -rf "$prefix"
  fi
}

# A Unix path as Wine names it.
win() { printf 'Z:%s' "$(realpath -m "$1")" | tr / '\\'; }

# The median of numbers given one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# One field (name=value) of a launcher line.
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" | head -1; }
