# Windows-side tests. Each test file listed at the end of this file becomes one
# test executable; every test case in it (each TEST, TEST_F and instance of a
# TEST_P) becomes its own ctest entry, found by asking the executable itself
# (--gtest_list_tests, under Wine) when ctest starts, so no case can be left
# out by a list kept by hand. Each entry runs under Wine in a fresh prefix
# made from a booted template, which the run sees read-only
# (scripts/run-windows-case, the one way a Windows program is run), so no test
# sees what another left behind (wine.isolation shows it, and a write to the
# template failing).
#
# Every case runs on two platforms: as wine.<program>.<case> under the host's
# Wine 8, where every process is elevated, and as wine10.<program>.<case> under
# Wine 10 in a Debian 13 root (scripts/wine10-root.sh; the launcher's
# --wine10), where programs start as a standard user. The labels wine8 and
# wine10 select one platform (ctest -L); a root that can't be made fails
# wine10.root, and every wine10 case with it, rather than leaving them out.
#
# Adding a test file is one line: qpl_wine_test(<file name without .cpp>),
# with OWN_MAIN when the file brings its own main (for example to play a second
# process when it starts itself again), TIMEOUT <seconds> to replace the
# default time limit of each of its cases, and ELEVATED when its cases need
# administrator rights: they then run in a process started with the "runas"
# verb (tests/wine/runner/RunElevated.cpp) on both platforms, instead of
# relying on a platform that gives every process those rights. WINE8_ONLY
# <regular expression> keeps the cases whose names match it off the second
# platform: the crash-point test's elevated starts, which kill the product at
# every step of seven modes and take about eight minutes; its standard
# user's starts run on the second platform, where the product hands its work
# to an elevated copy, and the elevated starts add nothing there that the
# first platform does not show. LABEL <label> adds a label to the file's
# cases on both platforms: the crash-point cases carry "crashpoint", so that
# `ctest -L crashpoint` runs them alone.
qpl_add_googletest()

set(QPL_WINE_ROOT ${CMAKE_BINARY_DIR}/wine)
set(QPL_WINE_LAUNCHER ${QPL_ROOT}/scripts/run-windows-case)
# The launcher boots the template first when it is missing: the cases are
# listed under Wine when ctest starts, before the wine.template test could.
set(CMAKE_CROSSCOMPILING_EMULATOR ${QPL_WINE_LAUNCHER} --root ${QPL_WINE_ROOT})

add_test(NAME wine.template COMMAND ${QPL_WINE_LAUNCHER} --root ${QPL_WINE_ROOT} --boot)
set_tests_properties(wine.template PROPERTIES FIXTURES_SETUP WinePrefix TIMEOUT 300 LABELS wine8)
add_test(NAME wine.isolation COMMAND ${QPL_ROOT}/tests/wine/isolation-test.sh ${QPL_ROOT}
  ${CMAKE_BINARY_DIR}/isolation-test ${QPL_WINE_ROOT})
set_tests_properties(wine.isolation PROPERTIES FIXTURES_REQUIRED WinePrefix TIMEOUT 300 LABELS wine8)

# The second platform. Its root is made once per machine (about 5 minutes) and
# reused; its cases run the same programs through the launcher's --wine10.
set(QPL_WINE10_ROOT ${CMAKE_BINARY_DIR}/wine10)
add_test(NAME wine10.root COMMAND ${QPL_ROOT}/scripts/wine10-root.sh)
set_tests_properties(wine10.root PROPERTIES FIXTURES_SETUP Wine10Root TIMEOUT 1800 LABELS wine10)
add_test(NAME wine10.template COMMAND ${QPL_WINE_LAUNCHER} --wine10 --root ${QPL_WINE10_ROOT} --boot)
set_tests_properties(wine10.template PROPERTIES FIXTURES_SETUP Wine10Prefix FIXTURES_REQUIRED Wine10Root
  TIMEOUT 300 LABELS wine10)
add_test(NAME wine10.isolation COMMAND ${QPL_ROOT}/tests/wine/isolation-test.sh ${QPL_ROOT}
  ${CMAKE_BINARY_DIR}/isolation-test-wine10 ${QPL_WINE10_ROOT} --wine10)
set_tests_properties(wine10.isolation PROPERTIES FIXTURES_REQUIRED "Wine10Root;Wine10Prefix" TIMEOUT 300 LABELS wine10)

# Starts a test program elevated, for the test files declared ELEVATED.
add_executable(QplRunElevated ${QPL_ROOT}/tests/wine/runner/RunElevated.cpp ${QPL_ROOT}/tests/wine/support/WineStartRetry.cpp)
target_include_directories(QplRunElevated PRIVATE ${QPL_ROOT})
target_link_options(QplRunElevated PRIVATE -static)
qpl_warnings(QplRunElevated)

# Holds the machine-wide lock in a process of its own, for the tests that need
# another run's hold on it, or its death while it holds it.
add_executable(QplHoldLock ${QPL_ROOT}/tests/wine/runner/HoldLock.cpp)
target_link_libraries(QplHoldLock PRIVATE qpl_win)
target_link_options(QplHoldLock PRIVATE -municode -static)
qpl_warnings(QplHoldLock)

add_library(qpl_wine_support STATIC
  ${QPL_ROOT}/tests/wine/support/FileCallRecorder.cpp
  ${QPL_ROOT}/tests/wine/support/FileDescriptors.cpp
  ${QPL_ROOT}/tests/wine/support/FScriptedMsiApi.cpp
  ${QPL_ROOT}/tests/wine/support/ImportPatch.cpp
  ${QPL_ROOT}/tests/wine/support/InstalledRuntime.cpp
  ${QPL_ROOT}/tests/wine/support/LockHolder.cpp
  ${QPL_ROOT}/tests/wine/support/MachineState.cpp
  ${QPL_ROOT}/tests/wine/support/SecuredTreeRun.cpp
  ${QPL_ROOT}/tests/wine/support/TestFiles.cpp
  ${QPL_ROOT}/tests/wine/support/StandardUserToken.cpp
  ${QPL_ROOT}/tests/wine/support/StepDebugger.cpp
  ${QPL_ROOT}/tests/wine/support/UnixLink.cpp
  ${QPL_ROOT}/tests/wine/support/WineStartRetry.cpp
  ${QPL_ROOT}/tests/wine/support/WineTestSupport.cpp
  ${QPL_ROOT}/tests/support/LogCapture.cpp
  ${QPL_ROOT}/tests/support/TestText.cpp)
# Tests prepare machines by calling the Windows Installer directly.
target_link_libraries(qpl_wine_support PUBLIC qpl_win msi GTest::gmock GTest::gtest)
qpl_warnings(qpl_wine_support)

# The same entry point with platform services that report a standard user's
# process, for the relaunch paths (Wine runs every process elevated).
add_executable(QPLInstallerUnelevated WIN32 ${QPL_PRODUCT_ENTRY_SOURCES} ${QPL_PRODUCT_ONLY_SOURCES} ${QPL_ROOT}/tests/e2e/UnelevatedFactory.cpp)
target_link_libraries(QPLInstallerUnelevated PRIVATE qpl_carried_package qpl_win)
target_link_options(QPLInstallerUnelevated PRIVATE -mwindows ${QPL_EXE_LINK_OPTIONS})

# The same entry point over an engine busy with another installation, which
# Wine's never is (tests/e2e/BusyEngineFactory.cpp).
add_executable(QPLInstallerBusyEngine WIN32 ${QPL_PRODUCT_ENTRY_SOURCES} ${QPL_PRODUCT_ONLY_SOURCES}
  ${QPL_ROOT}/tests/e2e/BusyEngineFactory.cpp)
target_link_libraries(QPLInstallerBusyEngine PRIVATE qpl_carried_package qpl_wine_support)
target_link_options(QPLInstallerBusyEngine PRIVATE -mwindows ${QPL_EXE_LINK_OPTIONS})

# The product carrying the retry fixture instead of the stand-in runtime.
qpl_carried_package_object(qpl_retry_fixture_package ${QPL_RETRY_FIXTURE_PACKAGE})
add_executable(QPLInstallerRetryFixture WIN32 ${QPL_PRODUCT_ENTRY_SOURCES} ${QPL_PRODUCT_ONLY_SOURCES})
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
  "QPL_TEST_BUSY_ENGINE_INSTALLER=$<TARGET_FILE:QPLInstallerBusyEngine>"
  "QPL_TEST_RETRY_FIXTURE_INSTALLER=$<TARGET_FILE:QPLInstallerRetryFixture>"
  "QPL_TEST_PACKAGE=${QPL_CARRIED}"
  "QPL_TEST_STANDIN_PACKAGE=${QPL_STANDIN_PACKAGE}"
  "QPL_TEST_OLDER_PACKAGE=${QPL_OLDER_PACKAGE}"
  "QPL_TEST_NEWER_PACKAGE=${QPL_NEWER_PACKAGE}"
  "QPL_TEST_STANDIN_PRODUCT_CODE=${QPL_STANDIN_PRODUCT_CODE}"
  "QPL_TEST_OLDER_PRODUCT_CODE=${QPL_OLDER_PRODUCT_CODE}"
  "QPL_TEST_PLANTED_DLL=$<TARGET_FILE:QplPlantedDll>"
  "QPL_TEST_DETECTION_SCRIPT=${QPL_ROOT}/examples/detect-qpl.vbs"
  "QPL_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}"
  "QPL_RUN_ELEVATED=$<TARGET_FILE:QplRunElevated>"
  "QPL_TEST_LOCK_HOLDER=$<TARGET_FILE:QplHoldLock>"
  # The caller's example and the scripted installer in front of the product
  # (cmake/Release.cmake).
  "QPL_TEST_LAUNCHER=$<TARGET_FILE:QPLLauncher>"
  "QPL_TEST_QUICK_LAUNCHER=$<TARGET_FILE:QPLLauncherQuick>"
  "QPL_TEST_SCRIPTED_INSTALLER=$<TARGET_FILE:QplScriptedInstaller>")

include(GoogleTest)

# Declares the test executable tests/wine/<Name>.cpp and its cases.
function(qpl_wine_test Name)
  cmake_parse_arguments(PARSE_ARGV 1 Arg "OWN_MAIN;ELEVATED" "TIMEOUT;WINE8_ONLY;LABEL" "")
  if(NOT Arg_TIMEOUT)
    set(Arg_TIMEOUT 600)
  endif()
  add_executable(${Name} ${QPL_ROOT}/tests/wine/${Name}.cpp)
  set(Runner "")
  if(Arg_ELEVATED)
    set(Runner --elevated)
    set_property(TARGET ${Name} PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR} --elevated)
  endif()
  target_link_libraries(${Name} PRIVATE qpl_carried_package qpl_wine_support)
  if(Arg_OWN_MAIN)
    target_link_libraries(${Name} PRIVATE GTest::gtest)
  else()
    target_link_libraries(${Name} PRIVATE GTest::gtest_main)
  endif()
  target_link_options(${Name} PRIVATE -static)
  add_dependencies(${Name} QPLInstaller QPLInstallerUnelevated QPLInstallerBusyEngine QPLInstallerRetryFixture
    QplPlantedDll QplRunElevated QplHoldLock qpl_runtime_packages)
  qpl_warnings(${Name})
  qpl_test_code(${Name})
  # PRE_TEST: the cases are listed when ctest starts, not at build time, so a
  # build never needs Wine. The environment, a list, is set by the include
  # file below rather than passed through here, which would split it.
  gtest_discover_tests(${Name}
    TEST_PREFIX wine.${Name}.
    TEST_LIST QplWineCases_${Name}
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 180
    PROPERTIES FIXTURES_REQUIRED WinePrefix TIMEOUT ${Arg_TIMEOUT} LABELS wine8)
  set_property(GLOBAL APPEND PROPERTY QPL_WINE_TEST_TARGETS ${Name})
  set_property(GLOBAL PROPERTY QPL_WINE_TEST_WINE8_ONLY_${Name} ${Arg_WINE8_ONLY})
  set_property(GLOBAL PROPERTY QPL_WINE_TEST_TIMEOUT_${Name} ${Arg_TIMEOUT})
  set_property(GLOBAL PROPERTY QPL_WINE_TEST_LABEL_${Name} "${Arg_LABEL}")
  set_property(GLOBAL PROPERTY QPL_WINE_TEST_RUNNER_${Name} "${Runner}")
endfunction()

qpl_wine_test(BuildMsiTest)
qpl_wine_test(CallerExampleTest TIMEOUT 300)
qpl_wine_test(CallerRelaunchTest)
qpl_wine_test(ConcurrentRunsTest ELEVATED TIMEOUT 300)
qpl_wine_test(CrashPointMainTest OWN_MAIN ELEVATED WINE8_ONLY "^ElevatedStart/" TIMEOUT 1800 LABEL crashpoint)
qpl_wine_test(DetectionScriptTest ELEVATED)
qpl_wine_test(DetectionTest)
qpl_wine_test(DllSearchOrderMainTest OWN_MAIN)
qpl_wine_test(ElevationMainTest OWN_MAIN)
qpl_wine_test(ElevationTest ELEVATED TIMEOUT 300)
qpl_wine_test(FileStatusTest)
qpl_wine_test(FWinApplicationTest ELEVATED)
qpl_wine_test(FWinMsiApiTest ELEVATED TIMEOUT 300)
qpl_wine_test(LogFileProductTest ELEVATED)
qpl_wine_test(LogFileTest ELEVATED)
qpl_wine_test(MachineOwnedTest)
qpl_wine_test(MachineTreeGateTest ELEVATED TIMEOUT 300)
qpl_wine_test(MachineTreeSecurityTest)
qpl_wine_test(MsiOperationsTest ELEVATED)
qpl_wine_test(OrphanCleanupTest ELEVATED)
qpl_wine_test(PlaceholderRecordsTest ELEVATED)
qpl_wine_test(ProductExeTest)
qpl_wine_test(ProductRegistrationsTest ELEVATED)
qpl_wine_test(RegistrationStoreConcurrencyMainTest OWN_MAIN TIMEOUT 90)
qpl_wine_test(RegistrationStoreTest)
qpl_wine_test(RegistryLayerTest)
qpl_wine_test(RunDirectoryRemovalTest ELEVATED TIMEOUT 300)
qpl_wine_test(RunLockTest ELEVATED)
qpl_wine_test(StoreScenariosTest ELEVATED)
qpl_wine_test(StandardUserMainTest OWN_MAIN)
qpl_wine_test(StepDebuggerTest)
qpl_wine_test(SystemScenariosTest ELEVATED)
qpl_wine_test(UnhealthyRuntimeTest ELEVATED)

# Every discovered case gets the environment, and its twin on the second
# platform, once the discovery include files (added above, so read first) have
# listed them: cmake/WineCaseTwins.cmake, read with the settings written here
# (bracket arguments: no value needs escaping).
get_property(QplWineTargets GLOBAL PROPERTY QPL_WINE_TEST_TARGETS)
string(CONCAT QplWineSettings
  "set(QplWinePrograms [==[${QplWineTargets}]==])\n"
  "set(QplWineEnvironment [==[${QPL_WINE_TEST_ENVIRONMENT}]==])\n"
  "set(QplWineLauncher [==[${QPL_WINE_LAUNCHER}]==])\n"
  "set(QplWine10Root [==[${QPL_WINE10_ROOT}]==])\n"
  "set(QplSuiteEntry [==[${QPL_SUITE_ENTRY}]==])\n")
set(QplWineSettingNames Timeout Runner Wine8Only Label)
set(QplWineSettingProperties TIMEOUT RUNNER WINE8_ONLY LABEL)
foreach(Name IN LISTS QplWineTargets)
  foreach(Setting Property IN ZIP_LISTS QplWineSettingNames QplWineSettingProperties)
    get_property(Value GLOBAL PROPERTY QPL_WINE_TEST_${Property}_${Name})
    string(APPEND QplWineSettings "set(QplWine${Setting}_${Name} [==[${Value}]==])\n")
  endforeach()
  string(APPEND QplWineSettings "set(QplWineFile_${Name} [==[$<TARGET_FILE:${Name}>]==])\n")
endforeach()
string(APPEND QplWineSettings "include([==[${QPL_ROOT}/cmake/WineCaseTwins.cmake]==])\n")
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/qpl_wine_cases.cmake CONTENT "${QplWineSettings}")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/qpl_wine_cases.cmake)

# The product's DLL search restriction, linked before the test's own source:
# GCC's mingw start-up constructs the objects of one priority in the reverse of
# link order, so only the priority can make it come first (see the test).
get_target_property(QplOrderTestSources DllSearchOrderMainTest SOURCES)
set_property(TARGET DllSearchOrderMainTest PROPERTY SOURCES ${QPL_ROOT}/win/RestrictDllSearch.cpp ${QplOrderTestSources})
