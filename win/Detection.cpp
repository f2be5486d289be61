#include "win/FWinApplication.h"

#include "log/LogLine.h"
#include "registry/IRegistryKey.h"
#include "registry/IRegistryNode.h"
#include "registry/IRegistryValue.h"
#include "registry/RegistryFactories.h"
#include "win/FileStatus.h"
#include "win/IMsiApi.h"
#include "win/RuntimeFamily.h"

#include <objbase.h>

#include <array>

namespace
{
// Written by the runtime's own package, in the 32-bit view that the registry
// layer opens.
constexpr const wchar_t* ProductRecordPath = L"SOFTWARE\\Quorvel Studios\\QPL";

// The components a complete installation has; names compared exactly.
constexpr std::array<const wchar_t*, 4> ComponentNames = {L"UserHelper", L"InstallHelper", L"UIHelper",
                                                          L"MainService"};
constexpr const wchar_t* VersionComponent = L"MainService";

// 38 characters of a braced product code and the terminating NUL.
constexpr std::size_t ProductCodeBufferLength = 39;

std::vector<std::wstring> EnumerateRelatedProducts(IMsiApi& Msi)
{
    std::vector<std::wstring> Products;
    wchar_t Buffer[ProductCodeBufferLength] = {};
    // Any result but success ends the list: normally ERROR_NO_MORE_ITEMS, but
    // an engine failure means no more products can be known either.
    for (DWORD Index = 0; Msi.EnumRelatedProducts(RuntimeFamilyUpgradeCode, 0, Index, Buffer) == ERROR_SUCCESS;
         ++Index)
    {
        Products.emplace_back(Buffer);
        LogLine(L"FWinApplication: Found installed product " + Products.back());
    }
    return Products;
}

struct FRecordFindings
{
    bool bBroken = false;
    std::wstring Version;
};

// Tests every subkey that carries a REG_SZ Path: its file must exist, and the
// four component names must all be among the subkeys whose file exists.
void InspectComponents(IRegistryNode& Record, const std::vector<std::wstring>& SubKeyNames,
                       FRecordFindings& Findings)
{
    std::array<bool, ComponentNames.size()> bFound{};
    bool bFileMissing = false;
    for (const std::wstring& Name : SubKeyNames)
    {
        IRegistryNode& Component = Record.GetSubKey(Name);
        const IRegistryValue& PathValue = Component.GetValue(L"Path");
        if (PathValue.GetType() != REG_SZ)
        {
            continue;
        }
        const std::wstring Path = PathValue.GetString();
        if (!ObjectExists(Path))
        {
            LogLine(L"FWinApplication: File not found: " + QuotedPath(Path));
            bFileMissing = true;
            continue;
        }
        LogLine(L"FWinApplication: File exists: " + QuotedPath(Path));
        for (std::size_t Index = 0; Index < ComponentNames.size(); ++Index)
        {
            bFound[Index] = bFound[Index] || Name == ComponentNames[Index];
        }
        if (Name == VersionComponent)
        {
            Findings.Version = Component.GetValue(L"Version").GetString();
        }
    }
    for (const bool bComponentFound : bFound)
    {
        Findings.bBroken = Findings.bBroken || !bComponentFound;
    }
    Findings.bBroken = Findings.bBroken || bFileMissing || Findings.Version.empty();
}

FRecordFindings InspectProductRecord(IRegistryKeyFactory& KeyFactory)
{
    FRecordFindings Findings;
    const std::unique_ptr<IRegistryKey> Record = KeyFactory.Create(HKEY_LOCAL_MACHINE, ProductRecordPath);
    // A partial load still shows what could be read; Exists tells a missing
    // record from an empty one.
    Record->Load();
    if (!Record->Exists())
    {
        Findings.bBroken = true;
        LogLine(std::wstring(L"FWinApplication: QPL reg key not found. (") + ProductRecordPath + L")");
    }
    else
    {
        std::vector<std::wstring> SubKeyNames;
        Record->GetNode().GetSubKeyNames(SubKeyNames);
        if (SubKeyNames.empty())
        {
            Findings.bBroken = true;
        }
        else
        {
            InspectComponents(Record->GetNode(), SubKeyNames, Findings);
        }
        LogLine(L"FWinApplication: Found installed QPLH version string: " + Findings.Version);
    }
    if (Findings.bBroken)
    {
        LogLine(L"FWinApplication: Full repair needed.");
    }
    return Findings;
}
} // namespace

void FWinApplication::DetectInstalledProducts()
{
    // The thread joins a single-threaded apartment for the engine's sake; the
    // result does not matter and COM stays initialised for the whole process.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    RelatedProducts = EnumerateRelatedProducts(*MsiApi);
    if (RelatedProducts.empty())
    {
        return;
    }
    const FRecordFindings Findings = InspectProductRecord(*RegistryKeyFactory);
    bInstallationBroken = bInstallationBroken || Findings.bBroken;
    InstalledVersion = Findings.Version;
}

bool FWinApplication::HasInstalledProducts()
{
    return !RelatedProducts.empty();
}

bool FWinApplication::GetInstalledProductCode(std::wstring& ProductCode)
{
    if (!HasInstalledProducts())
    {
        return false;
    }
    ProductCode = RelatedProducts.front();
    return true;
}

bool FWinApplication::IsInstallationBroken()
{
    return bInstallationBroken;
}

std::wstring FWinApplication::GetInstalledVersion()
{
    return InstalledVersion;
}
