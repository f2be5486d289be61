# The return-code table an administrator imports into Intune or Configuration
# Manager, written beside the executable (QPLInstaller-return-codes.json) from
# app/ResultCodeTable.inc, the table the program's result names come from.
set(QPL_RETURN_CODE_TABLE ${CMAKE_BINARY_DIR}/QPLInstaller-return-codes.json)
add_custom_command(OUTPUT ${QPL_RETURN_CODE_TABLE}
  COMMAND ${CMAKE_COMMAND} -DTABLE=${QPL_ROOT}/app/ResultCodeTable.inc -DVERSION=${PROJECT_VERSION}
    -DOUTPUT=${QPL_RETURN_CODE_TABLE} -P ${QPL_ROOT}/cmake/WriteReturnCodeTable.cmake
  DEPENDS ${QPL_ROOT}/app/ResultCodeTable.inc ${QPL_ROOT}/cmake/WriteReturnCodeTable.cmake
  VERBATIM)
add_custom_target(qpl_return_code_table ALL DEPENDS ${QPL_RETURN_CODE_TABLE})
