# How many entries of this configuration's suite run side by side: one per
# core this build may use (nproc, which follows the process's CPU affinity),
# and no more than the memory holds, at least one. An entry of the Windows
# suite took at most 112 MB (its Wine server, the program and its helpers,
# what it wrote; the control group's peak, measured over every entry on both
# platforms), and the template's pages and Wine's own files are shared by all
# of them: each entry is given 256 MB, above 1 GB left to the rest.
#
# The width reaches ctest through the test preset "windows" (CMakePresets.json),
# which names the resource file written here (suite-width.json: one resource,
# "entry", with that many slots) and lets ctest start up to 64 entries; every
# entry takes one slot, so ctest runs as many side by side as the file has
# slots, whoever starts it: make check, .ci/run, or ctest --preset windows by
# hand (-j <n> bounds it further).
set(QplEntryMemoryMB 256)
set(QplSpareMemoryMB 1024)
execute_process(COMMAND nproc OUTPUT_VARIABLE QplCores OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE QplNprocFailed)
if(QplNprocFailed OR NOT QplCores MATCHES "^[0-9]+$")
  cmake_host_system_information(RESULT QplCores QUERY NUMBER_OF_LOGICAL_CORES)
endif()
cmake_host_system_information(RESULT QplMemoryMB QUERY TOTAL_PHYSICAL_MEMORY)
# A container may be given less memory than the machine reports.
foreach(QplLimitFile /sys/fs/cgroup/memory.max /sys/fs/cgroup/memory/memory.limit_in_bytes)
  if(EXISTS ${QplLimitFile})
    file(READ ${QplLimitFile} QplLimit)
    string(STRIP "${QplLimit}" QplLimit)
    if(QplLimit MATCHES "^[0-9]+$")
      math(EXPR QplLimitMB "${QplLimit} / 1048576")
      if(QplLimitMB LESS QplMemoryMB)
        set(QplMemoryMB ${QplLimitMB})
      endif()
    endif()
  endif()
endforeach()
math(EXPR QplMemoryWidth "(${QplMemoryMB} - ${QplSpareMemoryMB}) / ${QplEntryMemoryMB}")
set(QPL_SUITE_WIDTH ${QplCores})
if(QplMemoryWidth LESS QPL_SUITE_WIDTH)
  set(QPL_SUITE_WIDTH ${QplMemoryWidth})
endif()
if(QPL_SUITE_WIDTH LESS 1)
  set(QPL_SUITE_WIDTH 1)
endif()
message(STATUS "Suite width: ${QPL_SUITE_WIDTH} entries side by side (${QplCores} cores, ${QplMemoryMB} MB)")
file(WRITE ${CMAKE_BINARY_DIR}/suite-width.json
  "{ \"version\": { \"major\": 1, \"minor\": 0 },\n"
  "  \"local\": [ { \"entry\": [ { \"id\": \"machine\", \"slots\": ${QPL_SUITE_WIDTH} } ] } ] }\n")

# What each entry takes; the Windows cases, listed when ctest starts, are given
# it by cmake/WineCaseTwins.cmake.
set(QPL_SUITE_ENTRY "entry:1")
function(qpl_suite_entries)
  get_property(Tests DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY TESTS)
  if(Tests)
    set_tests_properties(${Tests} PROPERTIES RESOURCE_GROUPS "${QPL_SUITE_ENTRY}")
  endif()
endfunction()
# Once every test of the configuration is declared.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qpl_suite_entries)
