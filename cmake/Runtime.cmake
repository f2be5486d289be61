# The stand-in runtime: the carried version, an older one for upgrade tests
# (5.7.9) and a newer one that a bootstrapper carrying 5.8.1 must never
# replace unasked (5.9.0); the two are facts of the tests alone.
# Product codes are fixed so that tests can name them.
set(QPL_OLDER_VERSION 5.7.9)
set(QPL_NEWER_VERSION 5.9.0)
set(QPL_STANDIN_PRODUCT_CODE "{3F6A0C1E-7B2D-4E59-A8C4-1D9E2B7F6A30}")
set(QPL_OLDER_PRODUCT_CODE "{8E4B2D6F-1A3C-4B7E-9D05-6C2F8A1E3B47}")
set(QPL_NEWER_PRODUCT_CODE "{C52A7E19-3D64-4F0B-8A1E-5B9D2C7F4E86}")
set(QPL_OLDER_PACKAGE ${QPL_RUNTIME_DIR}/QuorvelPlatform-${QPL_OLDER_VERSION}.msi)
set(QPL_NEWER_PACKAGE ${QPL_RUNTIME_DIR}/QuorvelPlatform-${QPL_NEWER_VERSION}.msi)
file(GLOB QPL_RUNTIME_INPUTS CONFIGURE_DEPENDS
  ${QPL_ROOT}/runtime/*.wxs ${QPL_ROOT}/runtime/payload/* ${QPL_ROOT}/runtime/retry-fixture/*.idt)

function(qpl_runtime_package Output Version ProductCode)
  string(REGEX REPLACE "[{}]" "" Code "${ProductCode}")
  set(Tables ${ARGN})
  add_custom_command(
    OUTPUT ${Output}
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${QPL_BUILD_EPOCH}
      ${QPL_ROOT}/scripts/build-runtime.sh ${QPL_ROOT}/runtime ${Version} ${Code} ${QPL_UPGRADE_CODE_BARE}
      ${Output} ${Tables}
    DEPENDS ${QPL_RUNTIME_INPUTS} ${QPL_ROOT}/scripts/build-runtime.sh ${QPL_ROOT}/scripts/msi-fixed-times.py
    COMMENT "Building the stand-in runtime ${Version}"
    VERBATIM)
endfunction()

qpl_runtime_package(${QPL_STANDIN_PACKAGE} ${QPL_CURRENT_VERSION} ${QPL_STANDIN_PRODUCT_CODE})
qpl_runtime_package(${QPL_OLDER_PACKAGE} ${QPL_OLDER_VERSION} ${QPL_OLDER_PRODUCT_CODE})
qpl_runtime_package(${QPL_NEWER_PACKAGE} ${QPL_NEWER_VERSION} ${QPL_NEWER_PRODUCT_CODE})
# Test fixture: the carried version with a launch condition that fails while an
# older version is present and SKIPREMOVEEXISTING is not set (runtime/retry-fixture).
set(QPL_RETRY_FIXTURE_PACKAGE ${QPL_RUNTIME_DIR}/QuorvelPlatform-${QPL_CURRENT_VERSION}-retry.msi)
qpl_runtime_package(${QPL_RETRY_FIXTURE_PACKAGE} ${QPL_CURRENT_VERSION} ${QPL_STANDIN_PRODUCT_CODE}
  ${QPL_ROOT}/runtime/retry-fixture)
add_custom_target(qpl_runtime_packages ALL
  DEPENDS ${QPL_STANDIN_PACKAGE} ${QPL_OLDER_PACKAGE} ${QPL_NEWER_PACKAGE} ${QPL_RETRY_FIXTURE_PACKAGE})
