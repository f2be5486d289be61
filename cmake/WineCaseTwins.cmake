# Read by ctest when it starts, after the discovery files have listed every
# test program's cases (QplWineCases_<program>), with the settings the build
# wrote beside it (qpl_wine_cases.cmake, see cmake/WineTests.cmake). Gives
# each Wine 8 case its environment and labels, and adds its twin on the second
# platform: the same program and case run under Wine 10 (the launcher's
# --wine10), unless the program keeps the case off Wine 10.
foreach(Program IN LISTS QplWinePrograms)
  if(NOT QplWineCases_${Program})
    continue()
  endif()
  set(Label "${QplWineLabel_${Program}}")
  set_tests_properties(${QplWineCases_${Program}} PROPERTIES ENVIRONMENT "${QplWineEnvironment}"
    LABELS "wine8;${Label}" RESOURCE_GROUPS "${QplSuiteEntry}")
  string(LENGTH "wine.${Program}." PrefixLength)
  foreach(Case IN LISTS QplWineCases_${Program})
    string(SUBSTRING "${Case}" ${PrefixLength} -1 Filter)
    set(Wine8Only "${QplWineWine8Only_${Program}}")
    if(NOT Wine8Only STREQUAL "" AND Filter MATCHES "${Wine8Only}")
      continue()
    endif()
    set(Twin "wine10.${Program}.${Filter}")
    add_test("${Twin}" "${QplWineLauncher}" --wine10 --root "${QplWine10Root}" ${QplWineRunner_${Program}}
      "${QplWineFile_${Program}}" "--gtest_filter=${Filter}" --gtest_also_run_disabled_tests)
    set_tests_properties("${Twin}" PROPERTIES ENVIRONMENT "${QplWineEnvironment}"
      FIXTURES_REQUIRED "Wine10Root;Wine10Prefix" TIMEOUT "${QplWineTimeout_${Program}}" LABELS "wine10;${Label}"
      RESOURCE_GROUPS "${QplSuiteEntry}"
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endforeach()
endforeach()
