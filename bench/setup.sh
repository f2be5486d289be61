#!/usr/bin/env bash
# Prepares what the benchmarks need: the standard product build and its Wine
# template, a full-size package, a product build that carries it and the
# benchmark programs (cmake/Bench.cmake). Each step is skipped when its result
# is there and up to date.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$root"
cmake --preset windows >/dev/null
cmake --build --preset windows --target QPLInstaller qpl_bench qpl_bench_large_package
"$root/scripts/run-windows-case" --root "$standin_build/wine" --boot
cmake -S "$root" -B "$large_build" -G Ninja --toolchain "$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DQPL_PACKAGE="$large_package" >/dev/null
# Only what carries the full-size package: test executables would each carry it too.
cmake --build "$large_build" --target QPLInstaller ExtractBench
