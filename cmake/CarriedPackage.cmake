# The package the executable carries: the stand-in runtime unless
# -DQPL_PACKAGE=<file.msi> names another. Its bytes enter the image through an
# assembler .incbin, and the build refuses a package that lacks what the
# program relies on: the carried version and upgrade code of
# cmake/RuntimeIdentity.cmake.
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

# An object library holding one package's bytes (.incbin) and its length, for
# the executable that carries it. The package is checked before it is carried.
function(qpl_carried_package_object Target Package)
  set(QPL_CARRIED ${Package})
  set(Asm ${CMAKE_BINARY_DIR}/package/${Target}.s)
  set(Stamp ${CMAKE_BINARY_DIR}/package/${Target}.checked)
  configure_file(${QPL_ROOT}/package/CarriedPackage.s.in ${Asm} @ONLY)
  add_custom_command(
    OUTPUT ${Stamp}
    COMMAND ${QPL_ROOT}/scripts/check-package.sh ${Package} ${QPL_CURRENT_VERSION} ${QPL_UPGRADE_CODE}
    COMMAND ${CMAKE_COMMAND} -E touch ${Stamp}
    DEPENDS ${Package} ${QPL_ROOT}/scripts/check-package.sh
    COMMENT "Checking the carried package ${Package}"
    VERBATIM)
  add_custom_target(${Target}_checked DEPENDS ${Stamp})
  set_source_files_properties(${Asm} PROPERTIES OBJECT_DEPENDS "${Package};${Stamp}")
  add_library(${Target} OBJECT ${Asm})
  add_dependencies(${Target} ${Target}_checked)
endfunction()

qpl_carried_package_object(qpl_carried_package ${QPL_CARRIED})
