# Writes the return-code table an administrator imports into a deployment tool,
# from the lines of app/ResultCodeTable.inc, the table the program's result
# names come from. Run as a script:
#   cmake -DTABLE=<ResultCodeTable.inc> -DVERSION=<x.y.z> -DOUTPUT=<file.json> -P WriteReturnCodeTable.cmake
# Each deployment type is written as Intune's Win32 app return-code type (its
# Graph API's name) and as Configuration Manager's -CodeType of
# Add-CMDeploymentTypeReturnCode.
foreach(Required TABLE VERSION OUTPUT)
  if(NOT DEFINED ${Required})
    message(FATAL_ERROR "WriteReturnCodeTable.cmake: -D${Required}= is missing")
  endif()
endforeach()

set(IntuneSuccess success)
set(IntuneSoftReboot softReboot)
set(IntuneHardReboot hardReboot)
set(IntuneRetry retry)
set(IntuneFailure failed)
set(ConfigMgrSuccess Success)
set(ConfigMgrSoftReboot SoftReboot)
set(ConfigMgrHardReboot HardReboot)
set(ConfigMgrRetry FastRetry)
set(ConfigMgrFailure Failure)

function(qpl_return_code_entry Code Name Type Result)
  if(NOT DEFINED Intune${Type})
    message(FATAL_ERROR "${TABLE}: code ${Code} has the unknown deployment type '${Type}'")
  endif()
  set(${Result} "    {\"returnCode\": ${Code}, \"name\": \"${Name}\", \"intuneType\": \"${Intune${Type}}\", \"configMgrCodeType\": \"${ConfigMgr${Type}}\"}" PARENT_SCOPE)
endfunction()

file(STRINGS ${TABLE} Lines REGEX "^QPL_")
set(Entries "")
foreach(Line IN LISTS Lines)
  if(Line MATCHES "^QPL_NAMED_RESULT\\(([A-Za-z]+), ([0-9]+), ([A-Za-z]+)\\)$")
    qpl_return_code_entry(${CMAKE_MATCH_2} ${CMAKE_MATCH_1} ${CMAKE_MATCH_3} Entry)
  elseif(Line MATCHES "^QPL_PASSED_ON_RESULT\\(([0-9]+), ([A-Za-z]+)\\)$")
    qpl_return_code_entry(${CMAKE_MATCH_1} MSIError${CMAKE_MATCH_1} ${CMAKE_MATCH_2} Entry)
  else()
    message(FATAL_ERROR "${TABLE}: a line this script cannot read: ${Line}")
  endif()
  list(APPEND Entries "${Entry}")
endforeach()
if(NOT Entries)
  message(FATAL_ERROR "${TABLE}: no return code found")
endif()
list(JOIN Entries ",\n" Body)

file(WRITE ${OUTPUT}.new "{
  \"program\": \"QPLInstaller.exe\",
  \"version\": \"${VERSION}\",
  \"returnCodes\": [
${Body}
  ],
  \"anyOtherCode\": {\"intuneType\": \"${IntuneFailure}\", \"configMgrCodeType\": \"${ConfigMgrFailure}\"}
}
")
file(RENAME ${OUTPUT}.new ${OUTPUT})
