#include "win/OrphanCleanup.h"

#include "log/LogLine.h"
#include "package/RuntimeIdentity.h"
#include "registry/FRegistryHandle.h"
#include "registry/PackGuid.h"
#include "win/FileStatus.h"
#include "win/IMsiApi.h"

#include <sstream>

namespace
{
struct FRegistryView
{
    REGSAM Flag;
    const wchar_t* Name;
};

// Every key is tried in both views, the 64-bit one first.
constexpr FRegistryView RegistryViews[] = {{KEY_WOW64_64KEY, L"64"}, {KEY_WOW64_32KEY, L"32"}};

constexpr const wchar_t* ProductsKey = L"SOFTWARE\\Classes\\Installer\\Products\\";
constexpr const wchar_t* FeaturesKey = L"SOFTWARE\\Classes\\Installer\\Features\\";
constexpr const wchar_t* UninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const wchar_t* UserDataProductsKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\";
constexpr const wchar_t* UpgradeCodesKey = L"SOFTWARE\\Classes\\Installer\\UpgradeCodes\\";

// True when the cached package is missing or fails verification, with the
// line that says which; a package that verifies is usable and left unlogged.
bool IsCachedPackageUnusable(IMsiApi& Msi, const std::wstring& ProductCode, const std::wstring& PackagePath)
{
    if (!ObjectExists(PackagePath))
    {
        LogLine(L"FWinApplication: Cached package missing for " + ProductCode + L": " + PackagePath);
        return true;
    }
    if (Msi.VerifyPackage(PackagePath.c_str()) == ERROR_SUCCESS)
    {
        return false;
    }
    LogLine(L"FWinApplication: Cached package failed verification for " + ProductCode + L": " + PackagePath);
    return true;
}

std::wstring StatusText(LSTATUS Status)
{
    std::wostringstream Text;
    Text << static_cast<long>(Status);
    return Text.str();
}

// Deletes the key Path below HKEY_LOCAL_MACHINE and everything under it, in
// each view. A root that cannot be opened with full access (no administrator
// rights) is passed over without a line.
//
// The view is carried by the handle of the key's parent, opened in that view:
// a handle to the root itself carries no view for the paths below it, so a
// deletion through it would reach the 64-bit view twice and leave the 32-bit
// Uninstall entry of the x86 runtime behind.
void DeleteTreeInBothViews(IRegistryApi& Registry, const std::wstring& Path)
{
    const std::size_t Split = Path.rfind(L'\\');
    const std::wstring Parent = Split == std::wstring::npos ? std::wstring() : Path.substr(0, Split);
    const std::wstring Leaf = Split == std::wstring::npos ? Path : Path.substr(Split + 1);
    for (const FRegistryView& View : RegistryViews)
    {
        FRegistryHandle Root(Registry);
        if (Root.Open(HKEY_LOCAL_MACHINE, std::wstring(), KEY_ALL_ACCESS | View.Flag) != ERROR_SUCCESS)
        {
            continue;
        }
        FRegistryHandle ParentKey(Registry);
        LSTATUS Status = ParentKey.Open(HKEY_LOCAL_MACHINE, Parent, KEY_ALL_ACCESS | View.Flag);
        if (Status == ERROR_SUCCESS)
        {
            Status = Registry.DeleteTree(ParentKey.Get(), Leaf.c_str());
        }
        LogLine(L"FWinApplication: RegDeleteTree " + Path + L" view=" + View.Name + L" status=" + StatusText(Status));
    }
}

// Whether the key holds no value at all: the first one listed is none.
bool HasNoValue(IRegistryApi& Registry, HKEY Key)
{
    wchar_t Name[1] = {};
    DWORD NameLength = 1;
    return Registry.EnumValue(Key, 0, Name, &NameLength, nullptr, nullptr, nullptr, nullptr) == ERROR_NO_MORE_ITEMS;
}

// Removes the product's value from its upgrade code's key, and the key itself
// once no value is left in it.
void DeleteUpgradeCodeEntry(IRegistryApi& Registry, const std::wstring& PackedUpgradeCode,
                            const std::wstring& PackedProductCode)
{
    const std::wstring Path = UpgradeCodesKey + PackedUpgradeCode;
    for (const FRegistryView& View : RegistryViews)
    {
        bool bEmpty = false;
        {
            FRegistryHandle Key(Registry);
            if (Key.Open(HKEY_LOCAL_MACHINE, Path, KEY_ALL_ACCESS | View.Flag) != ERROR_SUCCESS)
            {
                continue;
            }
            const LSTATUS Status = Registry.DeleteValue(Key.Get(), PackedProductCode.c_str());
            LogLine(L"FWinApplication: RegDeleteValue UpgradeCodes\\" + PackedProductCode + L" view=" + View.Name +
                    L" status=" + StatusText(Status));
            bEmpty = HasNoValue(Registry, Key.Get());
        }
        // The key is closed before it is deleted.
        if (bEmpty)
        {
            DeleteTreeInBothViews(Registry, Path);
        }
    }
}
} // namespace

bool ForgetOrphanedProduct(IMsiApi& Msi, IRegistryApi& Registry, const std::wstring& ProductCode)
{
    if (Msi.QueryProductState(ProductCode.c_str()) != INSTALLSTATE_DEFAULT)
    {
        return false;
    }
    const std::wstring PackagePath = ReadProductInfo(Msi, ProductCode, INSTALLPROPERTY_LOCALPACKAGE);
    if (PackagePath.empty() || !IsCachedPackageUnusable(Msi, ProductCode, PackagePath))
    {
        return false;
    }
    LogLine(L"FWinApplication: " + ProductCode + L" has an unusable cached package; forgetting its registration");
    const std::wstring PackedProductCode = PackGuid(ProductCode);
    const std::wstring PackedUpgradeCode = PackGuid(RuntimeFamilyUpgradeCode);
    if (PackedProductCode.empty())
    {
        LogLine(L"FWinApplication: Could not pack product code " + ProductCode + L"; skipping forced unregister");
        return false;
    }
    // Each deletion shows only in its own line; the outcome rests on what the
    // engine reports afterwards.
    //
    // The product's Uninstall entry goes first. A run killed part way leaves
    // the rest of the registration behind, and while that entry stays the
    // engine takes the product for installed when the runtime's package is
    // installed again (under Wine it then installs nothing and reports
    // success). Without it, the runtime is either still an orphan the next
    // uninstall forgets again (the engine still reports it installed), or no
    // installation at all, and the next install installs the runtime afresh
    // over what is left.
    DeleteTreeInBothViews(Registry, UninstallKey + ProductCode);
    DeleteTreeInBothViews(Registry, ProductsKey + PackedProductCode);
    DeleteTreeInBothViews(Registry, FeaturesKey + PackedProductCode);
    DeleteTreeInBothViews(Registry, UserDataProductsKey + PackedProductCode);
    if (!PackedUpgradeCode.empty())
    {
        DeleteUpgradeCodeEntry(Registry, PackedUpgradeCode, PackedProductCode);
    }
    const INSTALLSTATE State = Msi.QueryProductState(ProductCode.c_str());
    const bool bForgotten = State == INSTALLSTATE_UNKNOWN;
    std::wostringstream Line;
    Line << L"FWinApplication: Post-unregister state for " << ProductCode << L" = " << static_cast<int>(State)
         << L" forgotten=" << (bForgotten ? 1 : 0);
    LogLine(Line.str());
    return bForgotten;
}

bool ForgetOrphanedProducts(IMsiApi& Msi, IRegistryApi& Registry, const std::vector<std::wstring>& ProductCodes)
{
    bool bAnyForgotten = false;
    for (const std::wstring& ProductCode : ProductCodes)
    {
        bAnyForgotten = ForgetOrphanedProduct(Msi, Registry, ProductCode) || bAnyForgotten;
    }
    return bAnyForgotten;
}
