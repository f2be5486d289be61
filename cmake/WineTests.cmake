# Windows-side tests. Each tests/wine/*Test.cpp becomes one test executable that
# ctest runs under Wine, in a fresh prefix copied from a booted template (see
# scripts/wine-run.sh), so no test sees what another left behind.
#
# A file may split itself into several ctest entries, each in its own prefix,
# with lines of the form
#   // ctest-case: <case name> <gtest filter>
# A file named *MainTest.cpp brings its own main (for example to play a second
# process when it starts itself again). A line
#   // ctest-timeout: <seconds>
# replaces the default time limit of its tests.
qpl_add_googletest()

set(QPL_WINE_ROOT ${CMAKE_BINARY_DIR}/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QPL_ROOT}/scripts/wine-run.sh ${QPL_WINE_ROOT})

add_test(NAME wine.template COMMAND ${QPL_ROOT}/scripts/wine-template.sh ${QPL_WINE_ROOT}/template)
set_tests_properties(wine.template PROPERTIES FIXTURES_SETUP WinePrefix TIMEOUT 300)

file(GLOB QPL_WINE_SUPPORT CONFIGURE_DEPENDS ${QPL_ROOT}/tests/wine/support/*.cpp)
add_library(qpl_wine_support STATIC ${QPL_WINE_SUPPORT})
# Tests prepare machines by calling the Windows Installer directly.
target_link_libraries(qpl_wine_support PUBLIC qpl_win msi GTest::gmock GTest::gtest)
qpl_warnings(qpl_wine_support)

# The same entry point with platform services that report a standard user's
# process, for the relaunch paths (Wine runs every process elevated).
add_executable(QPLInstallerUnelevated WIN32 app/Main.cpp ${QPL_PRODUCT_ONLY_SOURCES} ${QPL_ROOT}/tests/e2e/UnelevatedFactory.cpp)
target_link_libraries(QPLInstallerUnelevated PRIVATE qpl_carried_package qpl_win)
target_link_options(QPLInstallerUnelevated PRIVATE -mwindows ${QPL_EXE_LINK_OPTIONS})

# The product carrying the retry fixture instead of the stand-in runtime.
qpl_carried_package_object(qpl_retry_fixture_package ${QPL_RETRY_FIXTURE_PACKAGE})
add_executable(QPLInstallerRetryFixture WIN32 app/Main.cpp ${QPL_PRODUCT_ONLY_SOURCES})
target_link_libraries(QPLInstallerRetryFixture PRIVATE qpl_retry_fixture_package qpl_win)
target_link_options(QPLInstallerRetryFixture PRIVATE -mwindows ${QPL_EXE_LINK_OPTIONS})

# A DLL that marks a file when it is loaded, planted beside the installer by
# the tests of its DLL search.
add_library(QplPlantedDll SHARED ${QPL_ROOT}/tests/wine/planted/PlantedDll.c)
set_target_properties(QplPlantedDll PROPERTIES PREFIX "" OUTPUT_NAME PlantedDll)
target_link_options(QplPlantedDll PRIVATE -static-libgcc)

# What the tests may need, passed as Unix paths in the environment (Wine hands
# the Unix environment to Windows processes).
set(QPL_WINE_TEST_ENVIRONMENT
  "QPL_TEST_INSTALLER=$<TARGET_FILE:QPLInstaller>"
  "QPL_TEST_UNELEVATED_INSTALLER=$<TARGET_FILE:QPLInstallerUnelevated>"
  "QPL_TEST_RETRY_FIXTURE_INSTALLER=$<TARGET_FILE:QPLInstallerRetryFixture>"
  "QPL_TEST_PACKAGE=${QPL_CARRIED}"
  "QPL_TEST_STANDIN_PACKAGE=${QPL_STANDIN_PACKAGE}"
  "QPL_TEST_OLDER_PACKAGE=${QPL_OLDER_PACKAGE}"
  "QPL_TEST_STANDIN_PRODUCT_CODE=${QPL_STANDIN_PRODUCT_CODE}"
  "QPL_TEST_OLDER_PRODUCT_CODE=${QPL_OLDER_PRODUCT_CODE}"
  "QPL_TEST_PLANTED_DLL=$<TARGET_FILE:QplPlantedDll>"
  "QPL_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")

file(GLOB QPL_WINE_TESTS CONFIGURE_DEPENDS ${QPL_ROOT}/tests/wine/*Test.cpp)
foreach(Source IN LISTS QPL_WINE_TESTS)
  get_filename_component(Name ${Source} NAME_WE)
  add_executable(${Name} ${Source})
  target_link_libraries(${Name} PRIVATE qpl_carried_package)
  # A file named *MainTest.cpp brings its own main (for a test exe that is
  # also started as a child with arguments of its own).
  if(Name MATCHES "MainTest$")
    target_link_libraries(${Name} PRIVATE qpl_wine_support GTest::gtest)
  else()
    target_link_libraries(${Name} PRIVATE qpl_wine_support GTest::gtest_main)
  endif()
  target_link_options(${Name} PRIVATE -static)
  add_dependencies(${Name} QPLInstaller QPLInstallerUnelevated QPLInstallerRetryFixture QplPlantedDll qpl_runtime_packages)
  qpl_warnings(${Name})

  set(Timeout 600)
  file(STRINGS ${Source} TimeoutLines REGEX "^// ctest-timeout: [0-9]+$")
  if(TimeoutLines)
    list(GET TimeoutLines 0 TimeoutLine)
    string(REGEX REPLACE "^// ctest-timeout: ([0-9]+)$" "\\1" Timeout "${TimeoutLine}")
  endif()
  file(STRINGS ${Source} Cases REGEX "^// ctest-case: ")
  set(TestNames)
  if(Cases)
    foreach(Case IN LISTS Cases)
      string(REGEX REPLACE "^// ctest-case: ([^ ]+) (.+)$" "\\1;\\2" Parts "${Case}")
      list(GET Parts 0 CaseName)
      list(GET Parts 1 Filter)
      add_test(NAME wine.${Name}.${CaseName} COMMAND ${Name} --gtest_filter=${Filter})
      list(APPEND TestNames wine.${Name}.${CaseName})
    endforeach()
  else()
    add_test(NAME wine.${Name} COMMAND ${Name})
    list(APPEND TestNames wine.${Name})
  endif()
  set_tests_properties(${TestNames} PROPERTIES
    FIXTURES_REQUIRED WinePrefix
    ENVIRONMENT "${QPL_WINE_TEST_ENVIRONMENT}"
    TIMEOUT ${Timeout})
endforeach()

# The product's DLL search restriction, linked before the test's own source:
# GCC's mingw start-up constructs the objects of one priority in the reverse of
# link order, so only the priority can make it come first (see the test).
get_target_property(QplOrderTestSources DllSearchOrderMainTest SOURCES)
set_property(TARGET DllSearchOrderMainTest PROPERTY SOURCES ${QPL_ROOT}/win/RestrictDllSearch.cpp ${QplOrderTestSources})
