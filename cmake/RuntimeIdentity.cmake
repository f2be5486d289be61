# The carried runtime's identity, set in CMakeLists.txt, made available to the
# code through a generated header (package/RuntimeIdentity.h, in the build
# tree) and, on Windows, to the executable's version resource and manifest.
if(NOT PROJECT_VERSION_MAJOR MATCHES "^[0-9]+$" OR NOT PROJECT_VERSION_MINOR MATCHES "^[0-9]+$"
   OR NOT PROJECT_VERSION_PATCH MATCHES "^[0-9]+$" OR NOT "${PROJECT_VERSION_TWEAK}" STREQUAL "")
  message(FATAL_ERROR "the carried version must be <major>.<minor>.<patch>, not '${PROJECT_VERSION}'")
endif()
# Windows Installer compares a ProductVersion's fields up to 255, 255 and
# 65535; a larger one would not order versions as the program does.
if(PROJECT_VERSION_MAJOR GREATER 255 OR PROJECT_VERSION_MINOR GREATER 255 OR PROJECT_VERSION_PATCH GREATER 65535)
  message(FATAL_ERROR "the carried version ${PROJECT_VERSION} exceeds a ProductVersion's 255.255.65535")
endif()
string(REGEX REPLACE "[0-9A-F]" "X" _QplCodeShape "${QPL_RUNTIME_UPGRADE_CODE}")
if(NOT _QplCodeShape STREQUAL "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}")
  message(FATAL_ERROR "QPL_RUNTIME_UPGRADE_CODE must be a braced upper-case GUID, not '${QPL_RUNTIME_UPGRADE_CODE}'")
endif()
# The version a Windows Installer package states (ProductVersion) and the
# upgrade code without braces, as WiX source takes it.
set(QPL_CURRENT_VERSION ${PROJECT_VERSION})
set(QPL_UPGRADE_CODE ${QPL_RUNTIME_UPGRADE_CODE})
string(REGEX REPLACE "[{}]" "" QPL_UPGRADE_CODE_BARE "${QPL_RUNTIME_UPGRADE_CODE}")

set(QPL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/package/RuntimeIdentity.h.in
  ${QPL_GENERATED_DIR}/package/RuntimeIdentity.h @ONLY)
include_directories(${QPL_GENERATED_DIR})

if(WIN32)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/win/QPLInstaller.manifest.in
    ${QPL_GENERATED_DIR}/win/QPLInstaller.manifest @ONLY)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/win/QPLInstaller.rc.in
    ${QPL_GENERATED_DIR}/win/QPLInstaller.rc @ONLY)
  set(QPL_RESOURCE_SCRIPT ${QPL_GENERATED_DIR}/win/QPLInstaller.rc)
  set(QPL_MANIFEST ${QPL_GENERATED_DIR}/win/QPLInstaller.manifest)
endif()
