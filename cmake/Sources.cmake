# The product's sources, listed by folder and by platform. Each folder is one
# layer and includes only from the layers below it:
#   package/  the platform layer: platform services, file system, handle owners,
#             text rules, the carried package and the run's directory
#   log/      the program log
#   app/      the platform-independent application
#   registry/ the registry layer and the registration store (uses package/ alone)
#   win/      the Windows application and its entry point
# A listed file that is missing stops the configuration; a source file on disk
# that no list names fails tests/build/layout-test.sh, as does an include that
# points up or sideways.
set(QPL_ROOT ${CMAKE_CURRENT_SOURCE_DIR})

function(qpl_list_sources Variable)
  list(TRANSFORM ARGN PREPEND ${QPL_ROOT}/)
  set(${Variable} ${ARGN} PARENT_SCOPE)
endfunction()

qpl_list_sources(QPL_PACKAGE_SOURCES
  package/MachineTree.cpp package/PathJoin.cpp package/RunDirectory.cpp package/TextRules.cpp)
qpl_list_sources(QPL_PACKAGE_WINDOWS_SOURCES
  package/DirectoryCreationWin.cpp package/DirectoryListingWin.cpp package/FileSystemErrorsWin.cpp
  package/HandleDeletionWin.cpp package/HeldFileWriteWin.cpp package/MachineOwnedWin.cpp package/OpenBelowWin.cpp package/PathPartsWin.cpp
  package/PathProbeWin.cpp package/PinnedRemovalWin.cpp package/ProcessElevationWin.cpp)
qpl_list_sources(QPL_PACKAGE_NATIVE_SOURCES
  package/DirectoryCreationNative.cpp package/FileSystemErrorsNative.cpp package/HeldFileWriteNative.cpp
  package/PathPartsNative.cpp package/PathProbeNative.cpp package/PinnedRemovalNative.cpp)

qpl_list_sources(QPL_LOG_SOURCES
  log/LogLine.cpp log/LogPaths.cpp log/LogRetention.cpp log/LogStream.cpp)
qpl_list_sources(QPL_LOG_WINDOWS_SOURCES
  log/DebugOutputWin.cpp log/FLogFileWin.cpp log/LogRetentionWin.cpp log/PrivilegeWin.cpp
  log/ProductDataDirectoryWin.cpp log/ProgramLogWin.cpp log/SecureMachineTreeWin.cpp log/SecurityDescriptorWin.cpp
  log/SecurityTreeWin.cpp)
qpl_list_sources(QPL_LOG_NATIVE_SOURCES
  log/DebugOutputNative.cpp)

qpl_list_sources(QPL_APP_SOURCES
  app/ActionDecision.cpp app/BuildMsi.cpp app/EInstallResult.cpp app/FApplication.cpp app/GuidText.cpp
  app/InstalledState.cpp app/ParseCommandLine.cpp app/ParseVersion.cpp app/PropertyText.cpp
  app/RelaunchArguments.cpp app/RequestChecks.cpp app/RunDirectoryName.cpp app/RunSequence.cpp app/Utf8Text.cpp
  app/VersionComparison.cpp)

qpl_list_sources(QPL_REGISTRY_SOURCES
  registry/FRegistrationStore.cpp registry/FRegistryFactories.cpp registry/FRegistryHandle.cpp
  registry/FRegistryKey.cpp registry/FRegistryNode.cpp registry/FRegistryValue.cpp registry/FStringHelper.cpp
  registry/PackGuid.cpp registry/RegistryListing.cpp)
qpl_list_sources(QPL_REGISTRY_WINDOWS_SOURCES
  registry/FWinRegistryApi.cpp)

qpl_list_sources(QPL_WIN_SOURCES
  win/CreateApplication.cpp win/DeadRunDirectories.cpp win/Detection.cpp win/Elevation.cpp
  win/FWinApplication.cpp win/FWinMsiApi.cpp win/FWinPlatformServices.cpp win/FileStatus.cpp
  win/MachineLock.cpp win/MsiOperations.cpp win/OperationLog.cpp win/OrphanCleanup.cpp
  win/PlaceholderRecords.cpp win/ProductRegistrations.cpp win/RunLock.cpp)

# Part of the executable alone, never of a library that tests share: the
# entry point, the one program log object, and the restriction of the DLL
# search that must run before any other static object is made.
qpl_list_sources(QPL_PRODUCT_ENTRY_SOURCES win/Main.cpp)
qpl_list_sources(QPL_PRODUCT_ONLY_SOURCES log/LogFileInstanceWin.cpp win/RestrictDllSearch.cpp)

set(QPL_PORTABLE_SOURCES
  ${QPL_PACKAGE_SOURCES} ${QPL_LOG_SOURCES} ${QPL_APP_SOURCES} ${QPL_REGISTRY_SOURCES})
set(QPL_WINDOWS_ONLY_SOURCES
  ${QPL_PACKAGE_WINDOWS_SOURCES} ${QPL_LOG_WINDOWS_SOURCES} ${QPL_REGISTRY_WINDOWS_SOURCES} ${QPL_WIN_SOURCES})
set(QPL_NATIVE_ONLY_SOURCES
  ${QPL_PACKAGE_NATIVE_SOURCES} ${QPL_LOG_NATIVE_SOURCES})

function(qpl_warnings Target)
  target_compile_options(${Target} PRIVATE -Wall -Wextra -Wshadow -Wno-unused-parameter)
  target_include_directories(${Target} PUBLIC ${QPL_ROOT})
endfunction()

# Test code is compiled for a short build rather than for speed: a test's own
# code waits on what it calls, and its compile time at the configurations' -O2
# or -O3 is most of a build's. -O1 costs about a quarter less (measured on the
# crash-point test: 10.2 s of CPU at -O3, 7.3 s at -O1). What the tests call
# (the product's units, the step debugger) keeps the configuration's flags;
# a Debug build compiles everything at -O0 already.
function(qpl_test_code Target)
  target_compile_options(${Target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
endfunction()

# GoogleTest from the Debian source package; it builds for the host and, with
# the posix thread model, for mingw-w64.
function(qpl_add_googletest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources are missing: run scripts/install-deps.sh (package googletest)")
  endif()
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(Library gtest gtest_main gmock gmock_main)
    qpl_test_code(${Library})
  endforeach()
endfunction()
