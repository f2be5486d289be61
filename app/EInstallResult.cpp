#include "app/EInstallResult.h"

std::wstring ResultToString(EInstallResult Result)
{
    switch (Result)
    {
    case Success: return L"Success";
    case InstallerInitFailed: return L"InstallerInitFailed";
    case InvalidParameters: return L"InvalidParameters";
    case FileSystemError: return L"FileSystemError";
    case InsufficientPrivileges: return L"InsufficientPrivileges";
    case CancelledByUser: return L"CancelledByUser";
    case InstallationStillBroken: return L"InstallationStillBroken";
    case MsiErrorInstallFailure: return L"MsiErrorInstallFailure";
    case MsiErrorInstallSourceAbsent: return L"MsiErrorInstallSourceAbsent";
    case MsiErrorInstallPackageOpenFailed: return L"MsiErrorInstallPackageOpenFailed";
    case MsiErrorInstallPackageInvalid: return L"MsiErrorInstallPackageInvalid";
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
