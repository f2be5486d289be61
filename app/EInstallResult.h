#pragma once

#include <cstdint>
#include <string>

// The outcome of a run, and the process exit code that callers read.
// Values 0 to 6 are the program's own; any other value is a Windows Installer
// or system error code passed through unchanged, so the enumeration is open:
// every 32-bit value is a valid EInstallResult. The named values come from
// app/ResultCodeTable.inc.
enum EInstallResult : std::int32_t
{
#define QPL_NAMED_RESULT(Name, Code, Type) Name = Code,
#define QPL_PASSED_ON_RESULT(Code, Type)
#include "app/ResultCodeTable.inc"
#undef QPL_NAMED_RESULT
#undef QPL_PASSED_ON_RESULT
};

// How a deployment tool that decides from the exit code alone must take a
// code: the return-code types that Intune and Configuration Manager share.
enum class EDeploymentCodeType
{
    Success,
    SoftReboot,
    HardReboot,
    Retry,
    Failure,
};

// One documented exit code. Name is null for a code passed through, which
// ResultToString writes as MSIError<code>.
struct FResultCode
{
    std::int32_t Code;
    const wchar_t* Name;
    EDeploymentCodeType Type;
};

#define QPL_WIDE_TEXT(Text) L##Text
constexpr FResultCode ResultCodes[] = {
#define QPL_NAMED_RESULT(Name, Code, Type) {Code, QPL_WIDE_TEXT(#Name), EDeploymentCodeType::Type},
#define QPL_PASSED_ON_RESULT(Code, Type) {Code, nullptr, EDeploymentCodeType::Type},
#include "app/ResultCodeTable.inc"
#undef QPL_NAMED_RESULT
#undef QPL_PASSED_ON_RESULT
};
#undef QPL_WIDE_TEXT

// Short form: the name alone ("Success", "MSIError1618").
std::wstring ResultToString(EInstallResult Result);

// Long form: the name, a space and the signed value in parentheses ("Success (0)").
std::wstring ResultToLongString(EInstallResult Result);

// The four Windows Installer failures on which Run retries or forgets orphans.
bool IsOrphanCode(EInstallResult Result);
