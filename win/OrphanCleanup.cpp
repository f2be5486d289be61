#include "win/FWinApplication.h"

#include "log/LogLine.h"
#include "package/RuntimeIdentity.h"
#include "package/WinHandles.h"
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
void DeleteTreeInBothViews(const std::wstring& Path)
{
    const std::size_t Split = Path.rfind(L'\\');
    const std::wstring Parent = Split == std::wstring::npos ? std::wstring() : Path.substr(0, Split);
    const std::wstring Leaf = Split == std::wstring::npos ? Path : Path.substr(Split + 1);
    for (const FRegistryView& View : RegistryViews)
    {
        FUniqueHkey Root;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_ALL_ACCESS | View.Flag, Root.Receive()) != ERROR_SUCCESS)
        {
            continue;
        }
        FUniqueHkey ParentKey;
        LSTATUS Status =
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, Parent.c_str(), 0, KEY_ALL_ACCESS | View.Flag, ParentKey.Receive());
        if (Status == ERROR_SUCCESS)
        {
            Status = RegDeleteTreeW(ParentKey.Get(), Leaf.c_str());
        }
        LogLine(L"FWinApplication: RegDeleteTree " + Path + L" view=" + View.Name + L" status=" + StatusText(Status));
    }
}

// Removes the product's value from its upgrade code's key, and the key itself
// once no value is left in it.
void DeleteUpgradeCodeEntry(const std::wstring& PackedUpgradeCode, const std::wstring& PackedProductCode)
{
    const std::wstring Path = UpgradeCodesKey + PackedUpgradeCode;
    for (const FRegistryView& View : RegistryViews)
    {
        FUniqueHkey Key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Path.c_str(), 0, KEY_ALL_ACCESS | View.Flag, Key.Receive()) !=
            ERROR_SUCCESS)
        {
            continue;
        }
        const LSTATUS Status = RegDeleteValueW(Key.Get(), PackedProductCode.c_str());
        LogLine(L"FWinApplication: RegDeleteValue UpgradeCodes\\" + PackedProductCode + L" view=" + View.Name +
                L" status=" + StatusText(Status));
        DWORD ValueCount = 0;
        if (RegQueryInfoKeyW(Key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ValueCount, nullptr,
                             nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
            ValueCount == 0)
        {
            Key.Reset();
            DeleteTreeInBothViews(Path);
        }
    }
}
} // namespace

bool FWinApplication::ForgetOrphanedProduct(const std::wstring& ProductCode)
{
    if (MsiApi->QueryProductState(ProductCode.c_str()) != INSTALLSTATE_DEFAULT)
    {
        return false;
    }
    const std::wstring PackagePath = ReadProductInfo(*MsiApi, ProductCode, INSTALLPROPERTY_LOCALPACKAGE);
    if (PackagePath.empty() || !IsCachedPackageUnusable(*MsiApi, ProductCode, PackagePath))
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
    DeleteTreeInBothViews(UninstallKey + ProductCode);
    DeleteTreeInBothViews(ProductsKey + PackedProductCode);
    DeleteTreeInBothViews(FeaturesKey + PackedProductCode);
    DeleteTreeInBothViews(UserDataProductsKey + PackedProductCode);
    if (!PackedUpgradeCode.empty())
    {
        DeleteUpgradeCodeEntry(PackedUpgradeCode, PackedProductCode);
    }
    const INSTALLSTATE State = MsiApi->QueryProductState(ProductCode.c_str());
    const bool bForgotten = State == INSTALLSTATE_UNKNOWN;
    std::wostringstream Line;
    Line << L"FWinApplication: Post-unregister state for " << ProductCode << L" = " << static_cast<int>(State)
         << L" forgotten=" << (bForgotten ? 1 : 0);
    LogLine(Line.str());
    return bForgotten;
}

bool FWinApplication::ForgetOrphanedProducts()
{
    bool bAnyForgotten = false;
    for (const std::wstring& ProductCode : RelatedProducts)
    {
        bAnyForgotten = ForgetOrphanedProduct(ProductCode) || bAnyForgotten;
    }
    return bAnyForgotten;
}
