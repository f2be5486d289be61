#!/usr/bin/env bash
# Builds the benchmark programs: the launcher that measures time and peak
# memory, and the extraction timer against a product build's library (so it
# carries that build's package).
# The parts of the start-up and of the hot run are timed against the standard
# build's library; the hot run's timer and the do-nothing program it is
# compared with are linked as the product is.
# usage: build-tools.sh <product build dir> <output dir>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
product=$(realpath "$1") out=$(realpath -m "$2")
mkdir -p "$out"
cxx=x86_64-w64-mingw32-g++-posix
flags=(-std=c++17 -O2 -municode -static -Wall -Wextra -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX
  -D_WIN32_WINNT=0x0A00 -I"$root")
"$cxx" "${flags[@]}" "$root/bench/BenchLauncher.cpp" -o "$out/BenchLauncher.exe" -lpsapi
# The same image layout as the product, so that the carried package is mapped
# lazily here too.
package=$product/CMakeFiles/qpl_carried_package.dir/package/qpl_carried_package.s.obj
standin=$root/build/windows/CMakeFiles/qpl_carried_package.dir/package/qpl_carried_package.s.obj
"$cxx" "${flags[@]}" "$root/bench/ExtractBench.cpp" "$package" "$product/libqpl_win.a" -o "$out/ExtractBench.exe" \
  -Wl,--file-alignment=4096,--section-alignment=4096 -lmsi -lshell32 -lole32 -ladvapi32 -luser32 -luuid
"$cxx" "${flags[@]}" "$root/bench/StartupPartsBench.cpp" "$standin" "$root/build/windows/libqpl_win.a" \
  -o "$out/StartupPartsBench.exe" -lmsi -lshell32 -lole32 -ladvapi32 -luser32 -luuid
# The product's link: GUI subsystem, static runtime, stripped, 4 KB file and
# section alignment (QPL_EXE_LINK_OPTIONS and -mwindows in cmake/Windows.cmake).
product_link=(-mwindows -s -Wl,--file-alignment=4096,--section-alignment=4096)
"$cxx" "${flags[@]}" "$root/bench/DoNothing.cpp" -o "$out/DoNothing.exe" "${product_link[@]}"
"$cxx" "${flags[@]}" "$root/bench/HotPathPartsBench.cpp" "$standin" "$root/build/windows/libqpl_win.a" \
  -o "$out/HotPathPartsBench.exe" "${product_link[@]}" -lmsi -lshell32 -lole32 -ladvapi32 -luser32 -luuid
# The machine-wide lock's cost to an uncontended run (make, take, give up).
"$cxx" "${flags[@]}" "$root/bench/MachineLockBench.cpp" "$root/build/windows/libqpl_win.a" \
  -o "$out/MachineLockBench.exe" -lmsi -lshell32 -lole32 -ladvapi32 -luser32 -luuid
