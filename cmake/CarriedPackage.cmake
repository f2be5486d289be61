# The package the executable carries: the stand-in runtime unless
# -DQPL_PACKAGE=<file.msi> names another. Its bytes enter the image through an
# assembler .incbin, and the build refuses a package that lacks what the
# program relies on.
file(READ ${QPL_ROOT}/app/FApplication.h QPL_APP_HEADER)
string(REGEX MATCH "CurrentVersion\\{([0-9]+), ([0-9]+), ([0-9]+)\\}" _ "${QPL_APP_HEADER}")
if(NOT CMAKE_MATCH_1 STREQUAL "")
  set(QPL_CURRENT_VERSION "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
else()
  message(FATAL_ERROR "CurrentVersion not found in app/FApplication.h")
endif()
set(QPL_UPGRADE_CODE "{5C2E9B71-0D4A-4F68-B3E7-91A6D8C2F045}")
set(QPL_RUNTIME_DIR ${CMAKE_BINARY_DIR}/runtime)
set(QPL_STANDIN_PACKAGE ${QPL_RUNTIME_DIR}/QuorvelPlatform-${QPL_CURRENT_VERSION}.msi)

set(QPL_PACKAGE "" CACHE FILEPATH "Windows Installer package to carry (default: the stand-in runtime)")
if(QPL_PACKAGE STREQUAL "")
  set(QPL_CARRIED ${QPL_STANDIN_PACKAGE})
else()
  get_filename_component(QPL_CARRIED ${QPL_PACKAGE} ABSOLUTE)
  if(NOT EXISTS ${QPL_CARRIED} OR IS_DIRECTORY ${QPL_CARRIED})
    message(FATAL_ERROR "QPL_PACKAGE: ${QPL_CARRIED} does not exist or is not a file")
  endif()
endif()

set(QPL_PACKAGE_ASM ${CMAKE_BINARY_DIR}/package/CarriedPackage.s)
configure_file(${QPL_ROOT}/package/CarriedPackage.s.in ${QPL_PACKAGE_ASM} @ONLY)
set_source_files_properties(${QPL_PACKAGE_ASM} PROPERTIES OBJECT_DEPENDS
  "${QPL_CARRIED};${CMAKE_BINARY_DIR}/package/checked.stamp")

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/package/checked.stamp
  COMMAND ${QPL_ROOT}/scripts/check-package.sh ${QPL_CARRIED} ${QPL_CURRENT_VERSION} ${QPL_UPGRADE_CODE}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/package/checked.stamp
  DEPENDS ${QPL_CARRIED} ${QPL_ROOT}/scripts/check-package.sh
  COMMENT "Checking the carried package ${QPL_CARRIED}"
  VERBATIM)
add_custom_target(qpl_package_checked DEPENDS ${CMAKE_BINARY_DIR}/package/checked.stamp)
