#include "app/FApplication.h"

#include "app/GuidText.h"
#include "app/ParseVersion.h"
#include "app/VersionComparison.h"
#include "log/LogLine.h"
#include "package/PathJoin.h"
#include "package/ProductNames.h"
#include "package/TextRules.h"

#include <algorithm>

namespace
{
std::wstring VersionText(const FVersion& Version)
{
    return ::VersionText(Version.Major, Version.Minor, Version.Patch);
}
} // namespace

void FApplication::EvaluateState()
{
    NameRunDirectory();
    QueryInstalledState();
    CompareVersions();
    bActionRequired = IsActionRequired();
    LogLine(bActionRequired ? L"FApplication: An action is required" : L"FApplication: No action is required");
    MsiProperties += L" " + std::wstring(SuppressRebootProperty);
    LowerMsiProperties += L" " + LowerAsciiCopy(SuppressRebootProperty);
}

void FApplication::NameRunDirectory()
{
    const FUuidBytes Uuid = PlatformServices->CreateGuid();
    std::wstring DataDirectory;
    // Without the product data directory the run gets no package directory at
    // all: a relative path would put the 256 MB package into the working
    // directory, which for an elevated process is System32. BuildMsi refuses
    // an empty TempDirectory, so such a run ends with FileSystemError.
    if (!PlatformServices->GetProductDataDirectory(DataDirectory) || DataDirectory.empty())
    {
        TempDirectory.clear();
        MsiPath.clear();
        return;
    }
    const std::string UuidText = GuidToString(Uuid, EGuidFormat::Digits);
    TempDirectory = JoinPath(JoinPath(DataDirectory, InstallerName), std::wstring(UuidText.begin(), UuidText.end()));
    MsiPath = JoinPath(TempDirectory, PackageFileName);
}

void FApplication::QueryInstalledState()
{
    bAlreadyInstalled = GetInstalledProductCode(InstalledProductCode);
    LogLine(L"FApplication: AlreadyInstalled: " + FlagText(bAlreadyInstalled));
    bAlreadyRegistered = IsProductRegistered(ProductId);
    std::vector<std::wstring> Registered;
    bool bEveryProductListed = false;
    // The registry finds a value name in any letter case, so an entry that
    // another program wrote as "QUORVELLAUNCHER" or "manual" is the caller's.
    const auto IsCaller = [this](const std::wstring& Name) { return EqualsIgnoreAsciiCase(Name, ProductId); };
    if (bUninstall)
    {
        bEveryProductListed = GetRegisteredProducts(Registered);
        // To an uninstall, the caller is registered in any form that counts as
        // registered (a legacy REG_SZ "true" or a REG_DWORD other than 1 too):
        // that entry is its own to remove, and nothing else would ever remove it.
        bAlreadyRegistered = bAlreadyRegistered || std::any_of(Registered.begin(), Registered.end(), IsCaller);
    }
    LogLine(L"FApplication: AlreadyRegistered: " + FlagText(bAlreadyRegistered));
    if (bUninstall)
    {
        // The caller's entry in any letter case is the one its uninstall
        // removes; any other entry keeps the runtime, and so does a store that
        // could not be listed completely.
        Registered.erase(std::remove_if(Registered.begin(), Registered.end(), IsCaller), Registered.end());
        bNoProductsWillRemain = bEveryProductListed && Registered.empty();
        LogLine(L"FApplication: NoProductsWillRemain: " + FlagText(bNoProductsWillRemain));
    }
    bBrokenInstallation = IsInstallationBroken();
    LogLine(L"FApplication: BrokenInstallation: " + FlagText(bBrokenInstallation));
}

void FApplication::CompareVersions()
{
    const FVersion Installed = ParseVersion(GetInstalledVersion());
    LogLine(L"FApplication: Installed QPLH version: " + VersionText(Installed));
    const FVersion Minimum = ParseVersion(Request.MinVersion);
    LogLine(L"FApplication: Min QPLH version: " + VersionText(Minimum));
    LogLine(L"FApplication: Current QPLH version: " + VersionText(CurrentVersion));
    const FVersionComparison Comparison = CompareInstalledVersion(Installed, Minimum, CurrentVersion);
    bIsOutOfDate = Comparison.bIsOutOfDate;
    bInstalledIsNewer = Comparison.bInstalledIsNewer;
    LogLine(L"FApplication: IsOutOfDate: " + FlagText(bIsOutOfDate));
}

// Exactly one mode is set here. A broken installation always needs work.
bool FApplication::IsActionRequired() const
{
    if (bBrokenInstallation || bRepair)
    {
        return true;
    }
    if (bUninstall)
    {
        // With the runtime already gone the caller's own entry is still removed:
        // a stale entry would keep any later runtime installed for good.
        if (!bAlreadyInstalled)
        {
            return bAlreadyRegistered;
        }
        return bAlreadyRegistered || bManualProductId || bNoProductsWillRemain;
    }
    if (bUpgrade)
    {
        return bIsOutOfDate || !bAlreadyInstalled || !bAlreadyRegistered;
    }
    return !bAlreadyInstalled || !bAlreadyRegistered;
}
