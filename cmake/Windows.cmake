# Windows build: the product, the stand-in runtime packages and the tests that
# run under Wine.
enable_language(ASM)
enable_language(RC)
include(cmake/CarriedPackage.cmake)

set(QPL_WINDOWS_FLAGS -municode)
add_library(qpl_win STATIC ${QPL_PORTABLE_SOURCES} ${QPL_WINDOWS_ONLY_SOURCES})
qpl_warnings(qpl_win)
target_compile_definitions(qpl_win PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
target_compile_options(qpl_win PUBLIC ${QPL_WINDOWS_FLAGS})
# Only Windows' KnownDLLs and ntdll.dll, which the system maps into every
# process before any import is resolved, are imported statically: Windows takes
# those from System32 whatever folder the program runs from. msi.dll is not one
# of them and is loaded from System32 by win/FWinMsiApi.cpp.
target_link_libraries(qpl_win PUBLIC shell32 ole32 advapi32 user32 ntdll)

# Static runtime, GUI subsystem, and an image laid out so that Windows (and
# Wine) map the carried package lazily: a run that does not install never
# reads it.
set(QPL_EXE_LINK_OPTIONS -municode -static -s -Wl,--file-alignment=4096,--section-alignment=4096)

add_executable(QPLInstaller WIN32 ${QPL_PRODUCT_ENTRY_SOURCES} ${QPL_PRODUCT_ONLY_SOURCES} ${QPL_RESOURCE_SCRIPT})
target_link_libraries(QPLInstaller PRIVATE qpl_carried_package qpl_win)
target_link_options(QPLInstaller PRIVATE -mwindows ${QPL_EXE_LINK_OPTIONS})
set_source_files_properties(${QPL_RESOURCE_SCRIPT} PROPERTIES OBJECT_DEPENDS ${QPL_MANIFEST})

include(cmake/Runtime.cmake)

# Every product header compiles on its own with the Windows compiler: CMake
# makes one source that includes it alone and compiles it as part of the build
# (target qpl_headers_verify_interface_header_sets), so a header is compiled
# again only when it or what it includes changed.
file(GLOB QplProductHeaders CONFIGURE_DEPENDS
  ${QPL_ROOT}/app/*.h ${QPL_ROOT}/log/*.h ${QPL_ROOT}/package/*.h ${QPL_ROOT}/registry/*.h ${QPL_ROOT}/win/*.h)
add_library(qpl_headers INTERFACE)
target_sources(qpl_headers INTERFACE FILE_SET HEADERS BASE_DIRS ${QPL_ROOT} FILES ${QplProductHeaders})
target_include_directories(qpl_headers INTERFACE ${QPL_ROOT})
target_compile_definitions(qpl_headers INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
set_target_properties(qpl_headers PROPERTIES VERIFY_INTERFACE_HEADER_SETS ON)
add_custom_target(qpl_header_check ALL)
add_dependencies(qpl_header_check qpl_headers_verify_interface_header_sets)

add_test(NAME build.layout COMMAND ${QPL_ROOT}/tests/build/layout-test.sh ${QPL_ROOT})
add_test(NAME build.wine10-cache COMMAND ${QPL_ROOT}/tests/build/wine10-cache-test.sh ${QPL_ROOT})
add_test(NAME build.exe-layout COMMAND ${QPL_ROOT}/tests/build/exe-layout-test.sh $<TARGET_FILE:QPLInstaller>)
add_test(NAME build.identity COMMAND ${QPL_ROOT}/tests/build/identity-test.sh $<TARGET_FILE:QPLInstaller> ${QPL_CURRENT_VERSION})
add_test(NAME build.package-check COMMAND ${QPL_ROOT}/tests/build/package-check-test.sh
  ${QPL_ROOT}/scripts/check-package.sh ${QPL_STANDIN_PACKAGE} ${QPL_CURRENT_VERSION} ${QPL_UPGRADE_CODE})
# The ledger's test column against the entries this build lists (its wine.*
# and build.* names; native.* names are the native build's to check).
add_test(NAME build.ledger COMMAND ${QPL_ROOT}/tests/build/ledger-test.sh ${QPL_ROOT} ${CMAKE_BINARY_DIR} wine wine10 build)
include(cmake/SuiteWidth.cmake)
include(cmake/WineTests.cmake)
include(cmake/Bench.cmake)
include(cmake/Release.cmake)
