#include "win/FWinApplication.h"

// Placeholder until the Windows Installer operations are built.
bool FWinApplication::InstallMsi(const std::wstring&, bool, const std::wstring&, EInstallResult& Result)
{
    Result = MsiErrorInstallFailure;
    return false;
}

bool FWinApplication::UninstallMsi(const std::wstring&, bool, const std::wstring&, EInstallResult& Result)
{
    Result = MsiErrorInstallFailure;
    return false;
}

bool FWinApplication::RemoveInstalledProducts(EInstallResult& Result)
{
    Result = Success;
    return true;
}
