# Host build: the platform-independent code, its unit tests and the fuzz targets.
set(QPL_NATIVE_FLAGS)
if(QPL_SANITIZE)
  set(QPL_NATIVE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
endif()

add_library(qpl_core STATIC ${QPL_PORTABLE_SOURCES} ${QPL_NATIVE_ONLY_SOURCES})
qpl_warnings(qpl_core)
target_compile_options(qpl_core PUBLIC ${QPL_NATIVE_FLAGS})
target_link_options(qpl_core PUBLIC ${QPL_NATIVE_FLAGS})

# Test helpers with one home, shared by the unit tests, the fuzz targets and
# (LogCapture, TestText) the tests that run under Wine.
set(QPL_HOST_TEST_SUPPORT
  ${QPL_ROOT}/tests/support/LinkStandIns.cpp
  ${QPL_ROOT}/tests/support/LogCapture.cpp
  ${QPL_ROOT}/tests/support/TestText.cpp)

if(QPL_FUZZ)
  set(QPL_FUZZ_TARGETS
    InitializeFuzz
    PackGuidFuzz
    ParseVersionFuzz
    RegistryStoreFuzz
    StrfindFuzz
    Utf8ToWideFuzz)
  # The registration store's target runs over the registry double of the unit tests.
  set(QPL_FUZZ_SUPPORT
    ${QPL_ROOT}/tests/support/LinkStandIns.cpp
    ${QPL_ROOT}/tests/support/RegistryFakeApi.cpp)
  target_compile_options(qpl_core PUBLIC -fsanitize=fuzzer-no-link,address,undefined)
  foreach(Name IN LISTS QPL_FUZZ_TARGETS)
    add_executable(${Name} ${QPL_ROOT}/tests/fuzz/${Name}.cpp ${QPL_FUZZ_SUPPORT})
    qpl_warnings(${Name})
    target_compile_options(${Name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${Name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${Name} PRIVATE qpl_core)
  endforeach()
  return()
endif()

qpl_add_googletest()
add_executable(qpl_native_tests
  ${QPL_HOST_TEST_SUPPORT}
  ${QPL_ROOT}/tests/support/RegistryFakeApi.cpp
  ${QPL_ROOT}/tests/native/ActionDecisionTest.cpp
  ${QPL_ROOT}/tests/native/BuildMsiTest.cpp
  ${QPL_ROOT}/tests/native/EInstallResultTest.cpp
  ${QPL_ROOT}/tests/native/FApplicationTest.cpp
  ${QPL_ROOT}/tests/native/GuidTextTest.cpp
  ${QPL_ROOT}/tests/native/InstalledStateTest.cpp
  ${QPL_ROOT}/tests/native/LogLineTest.cpp
  ${QPL_ROOT}/tests/native/LogPathsTest.cpp
  ${QPL_ROOT}/tests/native/LogRetentionTest.cpp
  ${QPL_ROOT}/tests/native/LogStreamTest.cpp
  ${QPL_ROOT}/tests/native/MachineTreeTest.cpp
  ${QPL_ROOT}/tests/native/PackGuidTest.cpp
  ${QPL_ROOT}/tests/native/ParseCommandLineTest.cpp
  ${QPL_ROOT}/tests/native/ParseVersionTest.cpp
  ${QPL_ROOT}/tests/native/PathJoinTest.cpp
  ${QPL_ROOT}/tests/native/PropertyTextTest.cpp
  ${QPL_ROOT}/tests/native/RegistryKeyTest.cpp
  ${QPL_ROOT}/tests/native/RegistryNodeTest.cpp
  ${QPL_ROOT}/tests/native/RegistryStoreTest.cpp
  ${QPL_ROOT}/tests/native/RegistryStrfindTest.cpp
  ${QPL_ROOT}/tests/native/RegistryValueTest.cpp
  ${QPL_ROOT}/tests/native/RequestChecksTest.cpp
  ${QPL_ROOT}/tests/native/ReturnCodeTableTest.cpp
  ${QPL_ROOT}/tests/native/RunDirectoryNameTest.cpp
  ${QPL_ROOT}/tests/native/RunSequenceTest.cpp
  ${QPL_ROOT}/tests/native/StoreDecisionTest.cpp
  ${QPL_ROOT}/tests/native/Utf8TextTest.cpp
  ${QPL_ROOT}/tests/native/VersionComparisonTest.cpp)
qpl_warnings(qpl_native_tests)
qpl_test_code(qpl_native_tests)
target_link_libraries(qpl_native_tests PRIVATE qpl_core GTest::gmock GTest::gtest_main)
# The return-code table that releases carry, read back by its test.
add_dependencies(qpl_native_tests qpl_return_code_table)
target_compile_definitions(qpl_native_tests PRIVATE QPL_RETURN_CODE_TABLE="${QPL_RETURN_CODE_TABLE}")
include(GoogleTest)
gtest_discover_tests(qpl_native_tests TEST_PREFIX native. DISCOVERY_TIMEOUT 60)
# The ledger's native.* names against the entries listed here.
add_test(NAME build.ledger COMMAND ${QPL_ROOT}/tests/build/ledger-test.sh ${QPL_ROOT} ${CMAKE_BINARY_DIR} native)
