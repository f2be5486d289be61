#include "win/Detection.h"

#include "app/ParseVersion.h"
#include "log/LogLine.h"
#include "package/ProductNames.h"
#include "package/RuntimeIdentity.h"
#include "package/TextRules.h"
#include "registry/FRegistryHandle.h"
#include "registry/FRegistryValue.h"
#include "registry/RegistryListing.h"
#include "registry/RegistryNameOrder.h"
#include "win/FileStatus.h"
#include "win/IMsiApi.h"

#include <objbase.h>

#include <algorithm>
#include <array>
#include <utility>

namespace
{
// The components a complete installation has; a subkey's name is compared as
// the registry compares key names, in any letter case.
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
        // The engine may still list a product whose registration was forgotten
        // (Wine keeps a second upgrade-code entry); one it reports as neither
        // advertised nor installed is no installation, and counting it would
        // keep the runtime from ever being installed again.
        if (Msi.QueryProductState(Buffer) == INSTALLSTATE_UNKNOWN)
        {
            continue;
        }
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

// A subkey of the product record, opened once for every value read from it.
class FComponentKey
{
public:
    FComponentKey(IRegistryApi& InApi, HKEY Record, const std::wstring& Component) : Api(InApi), Key(InApi)
    {
        bOpened = Key.Open(Record, Component, KEY_READ) == ERROR_SUCCESS;
    }

    // One value, read by name; a value that is missing or cannot be read (the
    // subkey among them) comes back empty, of type 0.
    FRegistryValue Read(const wchar_t* Name) const
    {
        FRegistryValue Value(Api);
        if (bOpened && !Value.Load(Key.Get(), Name))
        {
            Value.Type = REG_NONE;
            Value.Data.clear();
        }
        return Value;
    }

private:
    IRegistryApi& Api;
    FRegistryHandle Key;
    bool bOpened = false;
};

// Tests every subkey that carries a REG_SZ Path: the four component names must
// all be among the subkeys whose file exists. The file of any other subkey is
// tested and logged too, but a missing one does not make the installation
// broken: the runtime's package writes only the four, so no repair could ever
// restore it, and every start would remove and reinstall the runtime for
// nothing. Only
// the Path and Version values are read, each by name: the record also holds the
// registration store, whose size and contents say nothing about the health of
// the installation and must not make it look broken.
void InspectComponents(IRegistryApi& Api, HKEY Record, const std::vector<std::wstring>& SubKeyNames,
                       FRecordFindings& Findings)
{
    std::array<bool, ComponentNames.size()> bFound{};
    bool bFileMissing = false;
    for (const std::wstring& Name : SubKeyNames)
    {
        const FComponentKey Component(Api, Record, Name);
        const FRegistryValue PathValue = Component.Read(L"Path");
        if (PathValue.GetType() != REG_SZ)
        {
            continue;
        }
        const std::wstring Path = PathValue.GetString();
        if (!ObjectExists(Path))
        {
            LogLine(L"FWinApplication: File not found: " + QuotedPath(Path));
            if (std::any_of(ComponentNames.begin(), ComponentNames.end(),
                            [&Name](const wchar_t* Known) { return EqualsIgnoreAsciiCase(Name, Known); }))
            {
                bFileMissing = true;
                // The record still says which version was installed: a
                // runtime newer than the carried one is never repaired down,
                // whichever of its files is gone.
                if (EqualsIgnoreAsciiCase(Name, VersionComponent))
                {
                    Findings.Version = Component.Read(L"Version").GetString();
                }
            }
            else
            {
                LogLine(L"FWinApplication: " + Name +
                        L" is not a component of the runtime; a repair cannot restore its file, so it calls for none");
            }
            continue;
        }
        LogLine(L"FWinApplication: File exists: " + QuotedPath(Path));
        for (std::size_t Index = 0; Index < ComponentNames.size(); ++Index)
        {
            bFound[Index] = bFound[Index] || EqualsIgnoreAsciiCase(Name, ComponentNames[Index]);
        }
        if (EqualsIgnoreAsciiCase(Name, VersionComponent))
        {
            Findings.Version = Component.Read(L"Version").GetString();
        }
    }
    for (const bool bComponentFound : bFound)
    {
        Findings.bBroken = Findings.bBroken || !bComponentFound;
    }
    Findings.bBroken = Findings.bBroken || bFileMissing || Findings.Version.empty();
}

FRecordFindings InspectProductRecord(IRegistryApi& Api)
{
    FRecordFindings Findings;
    FRegistryHandle Record(Api);
    if (Record.Open(HKEY_LOCAL_MACHINE, ProductRecordPath, KEY_READ) != ERROR_SUCCESS)
    {
        Findings.bBroken = true;
        LogLine(std::wstring(L"FWinApplication: QPL reg key not found. (") + ProductRecordPath + L")");
    }
    else
    {
        // A listing that stops early still shows the subkeys before it; the
        // components it misses count as missing.
        std::vector<std::wstring> SubKeyNames;
        ListSubKeyNames(Api, Record.Get(), SubKeyNames);
        std::sort(SubKeyNames.begin(), SubKeyNames.end(), FRegistryNameLess());
        SubKeyNames.erase(std::unique(SubKeyNames.begin(), SubKeyNames.end()), SubKeyNames.end());
        if (SubKeyNames.empty())
        {
            Findings.bBroken = true;
        }
        else
        {
            InspectComponents(Api, Record.Get(), SubKeyNames, Findings);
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

void FDetection::Detect(IMsiApi& Msi, IRegistryApi& Registry)
{
    bDetectAgain = false;
    Found = FDetectionFindings();
    // The thread joins a single-threaded apartment for the engine's sake; the
    // result does not matter and COM stays initialised for the whole process.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    Found.RelatedProducts = EnumerateRelatedProducts(Msi);
    if (Found.RelatedProducts.empty())
    {
        return;
    }
    const FRecordFindings Record = InspectProductRecord(Registry);
    Found.bInstallationBroken = Record.bBroken;
    Found.InstalledVersion = Record.Version;
    // The version decides whether a repair would put an older runtime in
    // place of a newer one. A record that names none (gone, or its versioned
    // component's value unreadable), or whose text does not read as three
    // numbers ("v5.9.0", "5.x", a blank), leaves the engine's own record of
    // the product, when that reads as a version: compared as it stands, such
    // a text would be older than any release and a newer runtime would be
    // replaced by the carried one.
    if (!IsComplete(ParseVersion(Found.InstalledVersion)))
    {
        std::wstring EngineVersion =
            ReadProductInfo(Msi, Found.RelatedProducts.front(), INSTALLPROPERTY_VERSIONSTRING);
        if (IsComplete(ParseVersion(EngineVersion)))
        {
            Found.InstalledVersion = std::move(EngineVersion);
        }
    }
}

const FDetectionFindings& FDetection::Query(IMsiApi& Msi, IRegistryApi& Registry)
{
    if (bDetectAgain)
    {
        Detect(Msi, Registry);
    }
    return Found;
}
