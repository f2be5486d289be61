# Release builds: QPLInstaller.exe signed with the maker's certificate, the
# caller's example, and the checks that a release build is signed and
# reproducible.
#
# -DQPL_SIGN_PKCS12=<file.p12> -DQPL_SIGN_PASSWORD_FILE=<file> sign the product
# with Authenticode (SHA-256); -DQPL_SIGN_TIMESTAMP_URL=<url> adds an RFC 3161
# time stamp. Only the password file's path is kept: the password itself is read
# by openssl and osslsigncode from that file and never reaches the cache, the
# build's command lines or its log.
set(QPL_SIGN_PKCS12 "" CACHE FILEPATH "PKCS#12 file with the code-signing certificate and its key (empty: no signing)")
set(QPL_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File whose first line is the PKCS#12 password")
set(QPL_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping server (empty: the signature carries no time stamp)")

# Signing was asked for and cannot be done: the build stops, and an executable
# that an earlier build left in this folder goes, so that none is mistaken
# for the signed one.
function(qpl_signing_refused Message)
  file(REMOVE ${CMAKE_BINARY_DIR}/QPLInstaller.exe)
  message(FATAL_ERROR "${Message}")
endfunction()

if(NOT QPL_SIGN_PKCS12 STREQUAL "" OR NOT QPL_SIGN_PASSWORD_FILE STREQUAL "")
  if(QPL_SIGN_PKCS12 STREQUAL "" OR QPL_SIGN_PASSWORD_FILE STREQUAL "")
    qpl_signing_refused("signing: QPL_SIGN_PKCS12 and QPL_SIGN_PASSWORD_FILE are needed together")
  endif()
  foreach(Tool osslsigncode openssl)
    find_program(QPL_${Tool} ${Tool})
    if(NOT QPL_${Tool})
      qpl_signing_refused("signing: ${Tool} is missing (scripts/install-deps.sh installs it)")
    endif()
  endforeach()
  get_filename_component(QplSignPkcs12 "${QPL_SIGN_PKCS12}" ABSOLUTE)
  get_filename_component(QplSignPasswordFile "${QPL_SIGN_PASSWORD_FILE}" ABSOLUTE)
  # Checked now, so that an unusable certificate stops the build before
  # anything is compiled; checked again when the executable is signed.
  # Its message reaches the terminal as it is written, on one line.
  execute_process(COMMAND ${QPL_ROOT}/scripts/check-signing-certificate.sh ${QplSignPkcs12} ${QplSignPasswordFile}
    RESULT_VARIABLE CheckStatus OUTPUT_QUIET)
  if(NOT CheckStatus EQUAL 0)
    qpl_signing_refused("signing: ${QplSignPkcs12} cannot sign QPLInstaller.exe (the reason is above)")
  endif()
  message(STATUS "Signing QPLInstaller.exe with ${QplSignPkcs12}")
  add_custom_command(TARGET QPLInstaller POST_BUILD
    COMMAND ${QPL_ROOT}/scripts/sign-exe.sh $<TARGET_FILE:QPLInstaller> ${QplSignPkcs12} ${QplSignPasswordFile}
      ${QPL_BUILD_EPOCH} ${QPL_SIGN_TIMESTAMP_URL}
    VERBATIM)
  # A new certificate or password signs the executable again.
  set_property(TARGET QPLInstaller APPEND PROPERTY LINK_DEPENDS ${QplSignPkcs12} ${QplSignPasswordFile})
endif()

# The caller's example, and what stands in front of the product in its test.
add_executable(QPLLauncher examples/QPLLauncher.cpp)
target_compile_options(QPLLauncher PRIVATE -municode -Wall -Wextra)
target_link_options(QPLLauncher PRIVATE -municode -static)
# The same example with millisecond pauses, so that its test does not wait.
add_executable(QPLLauncherQuick examples/QPLLauncher.cpp)
target_compile_definitions(QPLLauncherQuick PRIVATE QPL_LAUNCHER_FIRST_BUSY_PAUSE_MS=1)
target_compile_options(QPLLauncherQuick PRIVATE -municode -Wall -Wextra)
target_link_options(QPLLauncherQuick PRIVATE -municode -static)
add_executable(QplScriptedInstaller ${QPL_ROOT}/tests/wine/scripted/ScriptedInstaller.cpp
  ${QPL_ROOT}/tests/wine/support/WineStartRetry.cpp)
target_include_directories(QplScriptedInstaller PRIVATE ${QPL_ROOT})
target_compile_options(QplScriptedInstaller PRIVATE -municode)
target_link_options(QplScriptedInstaller PRIVATE -municode -static)
add_dependencies(CallerExampleTest QPLLauncher QPLLauncherQuick QplScriptedInstaller)

# Release builds in folders of their own, building the product target alone,
# made once for both release checks: two builds of the same sources give the
# same bytes, and a signed build verifies, keeps the image's layout and
# installs (tests/build/). The builds go when both checks have run.
set(QplReleaseBuilds ${CMAKE_BINARY_DIR}/release-tests/builds)
add_test(NAME build.release-builds COMMAND ${QPL_ROOT}/tests/build/release-builds.sh ${QPL_ROOT} ${QplReleaseBuilds})
set_tests_properties(build.release-builds PROPERTIES TIMEOUT 1800 FIXTURES_SETUP ReleaseBuilds)
add_test(NAME build.release-builds.remove COMMAND ${CMAKE_COMMAND} -E rm -rf ${QplReleaseBuilds})
set_tests_properties(build.release-builds.remove PROPERTIES FIXTURES_CLEANUP ReleaseBuilds)
add_test(NAME build.reproducible COMMAND ${QPL_ROOT}/tests/build/reproducible-test.sh ${QplReleaseBuilds})
set_tests_properties(build.reproducible PROPERTIES TIMEOUT 60 FIXTURES_REQUIRED ReleaseBuilds)
add_test(NAME build.signing COMMAND ${QPL_ROOT}/tests/build/signing-test.sh
  ${QplReleaseBuilds} ${CMAKE_BINARY_DIR}/release-tests/signing ${QPL_WINE_ROOT})
set_tests_properties(build.signing PROPERTIES TIMEOUT 1800 FIXTURES_REQUIRED "ReleaseBuilds;WinePrefix")
