#!/usr/bin/env bash
# Prepares what the benchmarks need: the standard product build and its Wine 8
# and Wine 10 templates, a full-size package, a product build that carries it
# and the benchmark programs (cmake/Bench.cmake). Each step is skipped when its
# result is there and up to date.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$root"
cmake --preset windows >/dev/null
cmake --build --preset windows --target QPLInstaller qpl_bench qpl_bench_large_package
"$root/scripts/run-windows-case" --root "$standin_build/wine" --boot
# The standard user's hot run (hot-path.sh) runs under Wine 10: its Debian 13
# root is made once per machine (scripts/wine10-root.sh), its template here.
"$root/scripts/run-windows-case" --wine10 --root "$standin_build/wine10" --boot
cmake -S "$root" -B "$large_build" -G Ninja --toolchain "$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DQPL_PACKAGE="$large_package" >/dev/null
# Only what carries the full-size package: test executables would each carry it too.
cmake --build "$large_build" --target QPLInstaller ExtractBench
