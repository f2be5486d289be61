#include "app/EInstallResult.h"

std::wstring ResultToString(EInstallResult Result)
{
    for (const FResultCode& Entry : ResultCodes)
    {
        if (Entry.Code == Result && Entry.Name != nullptr)
        {
            return Entry.Name;
        }
    }
    // Unnamed codes are written as unsigned 32-bit numbers: -1 reads MSIError4294967295.
    return L"MSIError" + std::to_wstring(static_cast<std::uint32_t>(Result));
}

std::wstring ResultToLongString(EInstallResult Result)
{
    return ResultToString(Result) + L" (" + std::to_wstring(static_cast<std::int32_t>(Result)) + L")";
}

bool IsOrphanCode(EInstallResult Result)
{
    return Result == MsiErrorInstallFailure || Result == MsiErrorInstallSourceAbsent ||
           Result == MsiErrorInstallPackageOpenFailed || Result == MsiErrorInstallPackageInvalid;
}
