# The benchmark programs (bench/). They are part of the default build, so that
# every build, `make check`'s included, compiles and links them against the
# product's code as it is now: a benchmark that no longer builds fails the
# build, not the next `make bench`. They are run only by the scripts of bench/
# (`qpl_bench` builds them alone). Those that time the product's code link its
# library and are linked as the product is where their figures are compared
# with it.
set(QPL_BENCH_DIR ${CMAKE_BINARY_DIR}/bench)

function(qpl_bench_program Name)
  cmake_parse_arguments(PARSE_ARGV 1 Bench "GUI" "" "LIBRARIES;LINK_OPTIONS")
  if(Bench_GUI)
    add_executable(${Name} WIN32 ${QPL_ROOT}/bench/${Name}.cpp)
  else()
    add_executable(${Name} ${QPL_ROOT}/bench/${Name}.cpp)
  endif()
  qpl_warnings(${Name})
  target_include_directories(${Name} PRIVATE ${QPL_ROOT})
  target_compile_definitions(${Name} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  target_compile_options(${Name} PRIVATE -municode)
  target_link_libraries(${Name} PRIVATE ${Bench_LIBRARIES})
  target_link_options(${Name} PRIVATE -municode -static ${Bench_LINK_OPTIONS})
  set_target_properties(${Name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QPL_BENCH_DIR})
endfunction()

# Measures time and peak memory of the programs it starts.
qpl_bench_program(BenchLauncher LIBRARIES psapi)
# The baseline of the hot path and the hot path's parts: GUI subsystem, static
# runtime, stripped, the product's image layout.
qpl_bench_program(DoNothing GUI LINK_OPTIONS -mwindows ${QPL_EXE_LINK_OPTIONS})
qpl_bench_program(HotPathPartsBench GUI LIBRARIES qpl_carried_package qpl_win
  LINK_OPTIONS -mwindows ${QPL_EXE_LINK_OPTIONS})
# BuildMsi alone, with this build's carried package and the product's image
# layout, so that the package is mapped lazily here too.
qpl_bench_program(ExtractBench LIBRARIES qpl_carried_package qpl_win LINK_OPTIONS ${QPL_EXE_LINK_OPTIONS})
qpl_bench_program(StartupPartsBench LIBRARIES qpl_carried_package qpl_win)
qpl_bench_program(MachineLockBench LIBRARIES qpl_win)
# The program log written out before waits and engine calls, against once at the end.
qpl_bench_program(LogFlushBench LIBRARIES qpl_carried_package qpl_win)
add_custom_target(qpl_bench DEPENDS BenchLauncher DoNothing HotPathPartsBench ExtractBench StartupPartsBench
  MachineLockBench LogFlushBench)

# The full-size stand-in package: the stand-in's source with a payload of
# random bytes, at the carried version and with the family's upgrade code.
set(QPL_BENCH_LARGE_PACKAGE ${QPL_BENCH_DIR}/QuorvelPlatform-large.msi)
string(REGEX REPLACE "[{}]" "" QplBenchProductCode "${QPL_STANDIN_PRODUCT_CODE}")
add_custom_command(
  OUTPUT ${QPL_BENCH_LARGE_PACKAGE}
  COMMAND ${QPL_ROOT}/bench/make-large-package.sh ${QPL_BENCH_DIR}/large-package-src ${QPL_BENCH_LARGE_PACKAGE}
    ${QPL_CURRENT_VERSION} ${QplBenchProductCode} ${QPL_UPGRADE_CODE_BARE}
  DEPENDS ${QPL_RUNTIME_INPUTS} ${QPL_ROOT}/bench/make-large-package.sh ${QPL_ROOT}/scripts/build-runtime.sh
  COMMENT "Building the full-size stand-in package"
  VERBATIM)
add_custom_target(qpl_bench_large_package DEPENDS ${QPL_BENCH_LARGE_PACKAGE})
