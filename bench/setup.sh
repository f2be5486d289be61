#!/usr/bin/env bash
# Prepares what the benchmarks need: the standard product build and its Wine
# template, a full-size package, a product build that carries it and the
# benchmark programs. Each step is skipped when its result is there.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$root"
cmake --preset windows >/dev/null
cmake --build --preset windows --target QPLInstaller qpl_win
"$root/scripts/wine-template.sh" "$standin_build/wine/template"
"$root/bench/make-large-package.sh" "$bench_dir/runtime-src" "$bench_dir/QuorvelPlatform-large.msi"
cmake -S "$root" -B "$large_build" -G Ninja --toolchain "$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DQPL_PACKAGE="$bench_dir/QuorvelPlatform-large.msi" >/dev/null
cmake --build "$large_build" --target QPLInstaller
"$root/bench/build-tools.sh" "$large_build" "$tools"
