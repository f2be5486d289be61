// Forgetting the Windows Installer registration of a product whose cached
// package is missing or unusable (OrphanCleanup.h), with real orphans made
// under Wine: the stand-in runtime is installed from a copy, then the copy and
// the engine's cached package are deleted or spoilt.
#include "package/MachineTree.h"
#include "package/WinHandles.h"
#include "registry/FWinRegistryApi.h"
#include "registry/PackGuid.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestText.h"
#include "tests/wine/support/FScriptedMsiApi.h"
#include "tests/wine/support/InstalledRuntime.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/UniqueHkey.h"
#include "tests/wine/support/WineTestSupport.h"
#include "win/FWinMsiApi.h"
#include "win/FWinPlatformServices.h"
#include "win/MachineLock.h"
#include "win/MsiOperations.h"
#include "win/OrphanCleanup.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
constexpr const char* Prefix = "FWinApplication: ";
const std::wstring ProductsKey = L"SOFTWARE\\Classes\\Installer\\Products\\";
const std::wstring UninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::wstring UserDataKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\";
const std::wstring UpgradeCodesKey = L"SOFTWARE\\Classes\\Installer\\UpgradeCodes\\";

std::string StandInCode()
{
    return Narrow(TestValueFromEnv("QPL_TEST_STANDIN_PRODUCT_CODE"));
}

struct FInstalledCopy
{
    std::wstring ProductCode;
    std::wstring SourceCopy;
    std::wstring CachedPackage;
};

// Installs a copy of the package, so that its source can be deleted later.
FInstalledCopy InstallCopy(const char* PackageVariable, const char* CodeVariable,
                           const std::wstring& Properties = L"REBOOT=ReallySuppress")
{
    FInstalledCopy Installed{TestValueFromEnv(CodeVariable), CopyPackageToTemp(TestPathFromEnv(PackageVariable)), L""};
    EXPECT_FALSE(Installed.SourceCopy.empty());
    EXPECT_EQ(InstallPackage(Installed.SourceCopy, Properties), static_cast<UINT>(ERROR_SUCCESS));
    Installed.CachedPackage = CachedPackagePath(Installed.ProductCode);
    EXPECT_FALSE(Installed.CachedPackage.empty());
    return Installed;
}

void DeletePackages(const FInstalledCopy& Installed)
{
    ASSERT_TRUE(DeleteFileW(Installed.CachedPackage.c_str()));
    ASSERT_TRUE(DeleteFileW(Installed.SourceCopy.c_str()));
}

// The lines of a forgotten product after its first, which names the reason.
//
// What Wine does, and why it differs from Windows:
// - Wine keeps Classes\Installer (Products, Features, UpgradeCodes) and
//   UserData in the 64-bit view only, so the 32-bit pass finds nothing there
//   (status 2). Windows shares Classes\Installer between the views, so its
//   32-bit pass reports 2 as well, the 64-bit pass having deleted the key.
// - Wine, like Windows, writes the Uninstall key of the x86 package in the
//   32-bit view only: the 64-bit pass reports 2 and the 32-bit pass deletes it.
// - The 32-bit view has no UpgradeCodes key under Wine, so its pass opens
//   nothing and writes no RegDeleteValue line.
// Whether a key made under Classes\Installer in the 64-bit view is seen in the
// 32-bit one.
bool ClassesInstallerSharedByTheViews()
{
    const wchar_t* Probe = L"SOFTWARE\\Classes\\Installer\\QplViewProbe";
    FUniqueHkey Key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Probe, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                        Key.Receive(), nullptr) != ERROR_SUCCESS)
    {
        ADD_FAILURE() << "cannot make the probe key";
        return false;
    }
    const bool bShared =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, Probe, 0, KEY_READ | KEY_WOW64_32KEY, Key.Receive()) == ERROR_SUCCESS;
    Key.Reset();
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, Probe, KEY_WOW64_64KEY, 0);
    return bShared;
}

std::vector<std::string> ForgettingLines(const std::string& ProductCode, bool bUpgradeCodeKeyEmptied)
{
    const std::string Packed = Narrow(PackGuid(std::wstring(ProductCode.begin(), ProductCode.end())));
    const std::string Upgrade = Narrow(PackGuid(RuntimeUpgradeCode));
    std::vector<std::string> Lines = {
        "FWinApplication: " + ProductCode + " has an unusable cached package; forgetting its registration",
        "FWinApplication: RegDeleteTree SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + ProductCode +
            " view=64 status=2",
        "FWinApplication: RegDeleteTree SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + ProductCode +
            " view=32 status=0",
        "FWinApplication: RegDeleteTree SOFTWARE\\Classes\\Installer\\Products\\" + Packed + " view=64 status=0",
        "FWinApplication: RegDeleteTree SOFTWARE\\Classes\\Installer\\Products\\" + Packed + " view=32 status=2",
        "FWinApplication: RegDeleteTree SOFTWARE\\Classes\\Installer\\Features\\" + Packed + " view=64 status=0",
        "FWinApplication: RegDeleteTree SOFTWARE\\Classes\\Installer\\Features\\" + Packed + " view=32 status=2",
        "FWinApplication: RegDeleteTree SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\"
        "Products\\" + Packed + " view=64 status=0",
        "FWinApplication: RegDeleteTree SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\"
        "Products\\" + Packed + " view=32 status=2",
        "FWinApplication: RegDeleteValue UpgradeCodes\\" + Packed + " view=64 status=0",
    };
    // Where the 32-bit view reaches the same Classes\Installer keys as the
    // 64-bit one (Windows, Wine 10; Wine 8 keeps them in the 64-bit view only),
    // a key that still holds another product's value is opened there again,
    // and the value is already gone.
    if (!bUpgradeCodeKeyEmptied && ClassesInstallerSharedByTheViews())
    {
        Lines.push_back("FWinApplication: RegDeleteValue UpgradeCodes\\" + Packed + " view=32 status=2");
    }
    if (bUpgradeCodeKeyEmptied)
    {
        Lines.push_back("FWinApplication: RegDeleteTree SOFTWARE\\Classes\\Installer\\UpgradeCodes\\" + Upgrade +
                        " view=64 status=0");
        Lines.push_back("FWinApplication: RegDeleteTree SOFTWARE\\Classes\\Installer\\UpgradeCodes\\" + Upgrade +
                        " view=32 status=2");
    }
    Lines.push_back("FWinApplication: Post-unregister state for " + ProductCode + " = -1 forgotten=1");
    return Lines;
}

std::vector<std::string> Concatenated(std::vector<std::string> First, const std::vector<std::string>& Rest)
{
    First.insert(First.end(), Rest.begin(), Rest.end());
    return First;
}

// The real engine and registry, as the application hands them to the cleanup.
class OrphanCleanup : public testing::Test
{
protected:
    FWinMsiApi Engine;
    FWinRegistryApi Registry;
};

TEST_F(OrphanCleanup, ForgetsAProductWhoseCachedAndSourcePackagesAreGone)
{
    // Installed and removed through the product's own operations, given no
    // tree for their logs.
    FWinPlatformServices Platform;
    const FMachineTree NoTree;
    const FMsiOperations Operations(Engine, Platform, NoTree, DefaultMachineLockWaitMilliseconds);
    FInstalledCopy Installed;
    {
        Installed.ProductCode = TestValueFromEnv("QPL_TEST_STANDIN_PRODUCT_CODE");
        Installed.SourceCopy = CopyPackageToTemp(TestPathFromEnv("QPL_TEST_STANDIN_PACKAGE"));
        EInstallResult Result = InstallerInitFailed;
        ASSERT_TRUE(Operations.InstallMsi(Installed.SourceCopy, true, L"REBOOT=ReallySuppress", Result));
        Installed.CachedPackage = CachedPackagePath(Installed.ProductCode);
    }
    DeletePackages(Installed);
    EInstallResult Uninstall = Success;
    EXPECT_FALSE(Operations.UninstallMsi(Installed.ProductCode, true, L"REBOOT=ReallySuppress", Uninstall));
    // Wine answers 1612 (source absent), one of the codes that lead Run to
    // forget orphans.
    EXPECT_EQ(Uninstall, MsiErrorInstallSourceAbsent);
    ASSERT_EQ(MsiQueryProductStateW(Installed.ProductCode.c_str()), INSTALLSTATE_DEFAULT);
    FLogCapture Log;

    EXPECT_TRUE(ForgetOrphanedProduct(Engine, Registry, Installed.ProductCode));

    const std::string Code = StandInCode();
    EXPECT_EQ(Log.MessagesStartingWith(Prefix),
              Concatenated({"FWinApplication: Cached package missing for " + Code + ": " +
                            Narrow(Installed.CachedPackage)},
                           ForgettingLines(Code, true)));
    const std::wstring Packed = PackGuid(Installed.ProductCode);
    EXPECT_EQ(MsiQueryProductStateW(Installed.ProductCode.c_str()), INSTALLSTATE_UNKNOWN);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ProductsKey + Packed, KEY_WOW64_64KEY));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, UserDataKey + Packed, KEY_WOW64_64KEY));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, UpgradeCodesKey + PackGuid(RuntimeUpgradeCode), KEY_WOW64_64KEY));
    // The x86 runtime's entry in the 32-bit view goes too, so no stale entry
    // stays in the list of installed programs.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, UninstallKey + Installed.ProductCode, KEY_WOW64_32KEY));
    // Wine's MsiEnumRelatedProductsW reads the upgrade code's value under
    // CurrentVersion\Installer\UpgradeCodes, which Wine writes besides the one
    // under Classes\Installer and which the cleanup does not touch: under Wine
    // the forgotten product is still listed as related, although the engine no
    // longer knows it.
    EXPECT_EQ(RelatedProductCodes(), std::vector<std::wstring>{Installed.ProductCode});
}

TEST_F(OrphanCleanup, LeavesAProductWithAUsableCachedPackageAlone)
{
    const FInstalledCopy Installed =
        InstallCopy("QPL_TEST_STANDIN_PACKAGE", "QPL_TEST_STANDIN_PRODUCT_CODE");
    // Even without its source the product is not orphaned while its cached
    // package verifies.
    ASSERT_TRUE(DeleteFileW(Installed.SourceCopy.c_str()));
    FLogCapture Log;

    EXPECT_FALSE(ForgetOrphanedProduct(Engine, Registry, Installed.ProductCode));
    EXPECT_FALSE(ForgetOrphanedProducts(Engine, Registry, {Installed.ProductCode}));

    EXPECT_TRUE(Log.Messages().empty());
    EXPECT_EQ(MsiQueryProductStateW(Installed.ProductCode.c_str()), INSTALLSTATE_DEFAULT);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, ProductsKey + PackGuid(Installed.ProductCode), KEY_WOW64_64KEY));

    // The probes see a cleanup that acts: with the cached package gone as
    // well, the product is forgotten, with its lines.
    ASSERT_TRUE(DeleteFileW(Installed.CachedPackage.c_str()));
    EXPECT_TRUE(ForgetOrphanedProducts(Engine, Registry, {Installed.ProductCode}));
    const std::string Code = StandInCode();
    EXPECT_EQ(Log.Messages(),
              Concatenated({"FWinApplication: Cached package missing for " + Code + ": " +
                            Narrow(Installed.CachedPackage)},
                           ForgettingLines(Code, true)));
    EXPECT_EQ(MsiQueryProductStateW(Installed.ProductCode.c_str()), INSTALLSTATE_UNKNOWN);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ProductsKey + PackGuid(Installed.ProductCode), KEY_WOW64_64KEY));
}

struct FUnverifiableCase
{
    const char* Name;
    // Spoils the product's cached package and returns the path the engine
    // reports for it afterwards.
    std::function<std::wstring(const FInstalledCopy&)> Spoil;
};

void PrintTo(const FUnverifiableCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class OrphanCleanupOfUnverifiablePackage : public OrphanCleanup,
                                           public testing::WithParamInterface<FUnverifiableCase>
{
};

TEST_P(OrphanCleanupOfUnverifiablePackage, ForgetsTheProduct)
{
    const FInstalledCopy Installed =
        InstallCopy("QPL_TEST_STANDIN_PACKAGE", "QPL_TEST_STANDIN_PRODUCT_CODE");
    const std::wstring Reported = GetParam().Spoil(Installed);
    ASSERT_EQ(CachedPackagePath(Installed.ProductCode), Reported);
    FLogCapture Log;

    EXPECT_TRUE(ForgetOrphanedProduct(Engine, Registry, Installed.ProductCode));

    const std::string Code = StandInCode();
    EXPECT_EQ(Log.MessagesStartingWith(Prefix),
              Concatenated({"FWinApplication: Cached package failed verification for " + Code + ": " + Narrow(Reported)},
                           ForgettingLines(Code, true)));
    EXPECT_EQ(MsiQueryProductStateW(Installed.ProductCode.c_str()), INSTALLSTATE_UNKNOWN);
}

std::wstring OverwriteWithText(const FInstalledCopy& Installed)
{
    const FUniqueHandle File(
        CreateFileW(Installed.CachedPackage.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr));
    EXPECT_TRUE(File.IsValid());
    DWORD Written = 0;
    EXPECT_TRUE(WriteFile(File.Get(), "not a package", 13, &Written, nullptr));
    return Installed.CachedPackage;
}

// A directory exists, so it is handed to verification, which refuses it.
std::wstring PointAtADirectory(const FInstalledCopy& Installed)
{
    const std::wstring Directory = L"C:\\windows";
    const std::wstring Properties = UserDataKey + PackGuid(Installed.ProductCode) + L"\\InstallProperties";
    FUniqueHkey Key;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, Properties.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                            Key.Receive()),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(Key.Get(), L"LocalPackage", 0, REG_SZ, reinterpret_cast<const BYTE*>(Directory.c_str()),
                             static_cast<DWORD>((Directory.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    return Directory;
}

const FUnverifiableCase UnverifiableCases[] = {
    {"CorruptFile", OverwriteWithText},
    {"Directory", PointAtADirectory},
};

INSTANTIATE_TEST_SUITE_P(Unverifiable, OrphanCleanupOfUnverifiablePackage, testing::ValuesIn(UnverifiableCases),
                         [](const testing::TestParamInfo<FUnverifiableCase>& Info) { return Info.param.Name; });

// Both versions stay installed side by side when the newer one's installation
// skips the removal of older ones; First and Second in the engine's order.
struct FSideBySide
{
    FInstalledCopy First;
    FInstalledCopy Second;
};

FSideBySide InstallSideBySide()
{
    FInstalledCopy Older = InstallCopy("QPL_TEST_OLDER_PACKAGE", "QPL_TEST_OLDER_PRODUCT_CODE");
    FInstalledCopy Current = InstallCopy("QPL_TEST_STANDIN_PACKAGE", "QPL_TEST_STANDIN_PRODUCT_CODE",
                                         L"SKIPREMOVEEXISTING=1 REBOOT=ReallySuppress");
    const std::vector<std::wstring> Related = RelatedProductCodes();
    if (!Related.empty() && Related[0] == Current.ProductCode)
    {
        return {Current, Older};
    }
    return {Older, Current};
}

// Only the product second in enumeration order is orphaned; the upgrade code
// keeps the other's value.
TEST_F(OrphanCleanup, ForgetsOnlyTheOrphanedOneOfTwoRelatedProducts)
{
    const FSideBySide Installed = InstallSideBySide();
    const std::vector<std::wstring> Related = RelatedProductCodes();
    ASSERT_EQ(Related, (std::vector<std::wstring>{Installed.First.ProductCode, Installed.Second.ProductCode}));
    const FInstalledCopy& Orphan = Installed.Second;
    const FInstalledCopy& Kept = Installed.First;
    DeletePackages(Orphan);
    FLogCapture Log;

    EXPECT_TRUE(ForgetOrphanedProducts(Engine, Registry, Related));

    const std::string Code = Narrow(Orphan.ProductCode);
    EXPECT_EQ(Log.MessagesStartingWith(Prefix),
              Concatenated({"FWinApplication: Cached package missing for " + Code + ": " + Narrow(Orphan.CachedPackage)},
                           ForgettingLines(Code, false)));
    EXPECT_EQ(MsiQueryProductStateW(Orphan.ProductCode.c_str()), INSTALLSTATE_UNKNOWN);
    EXPECT_EQ(MsiQueryProductStateW(Kept.ProductCode.c_str()), INSTALLSTATE_DEFAULT);
    const std::wstring UpgradeKey = UpgradeCodesKey + PackGuid(RuntimeUpgradeCode);
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, UpgradeKey, PackGuid(Kept.ProductCode), KEY_WOW64_64KEY));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, UpgradeKey, PackGuid(Orphan.ProductCode), KEY_WOW64_64KEY));
}

// Both side-by-side versions orphaned: each is forgotten, in enumeration order;
// the second one empties the upgrade code's key.
TEST_F(OrphanCleanup, ForgetsEveryOrphanOfTwo)
{
    const FSideBySide Installed = InstallSideBySide();
    const FInstalledCopy& First = Installed.First;
    const FInstalledCopy& Second = Installed.Second;
    const std::vector<std::wstring> Related = RelatedProductCodes();
    ASSERT_EQ(Related, (std::vector<std::wstring>{First.ProductCode, Second.ProductCode}));
    DeletePackages(First);
    DeletePackages(Second);
    FLogCapture Log;

    EXPECT_TRUE(ForgetOrphanedProducts(Engine, Registry, Related));

    std::vector<std::string> Expected;
    for (const FInstalledCopy* Orphan : {&First, &Second})
    {
        const std::string Code = Narrow(Orphan->ProductCode);
        Expected = Concatenated(
            Expected, Concatenated({"FWinApplication: Cached package missing for " + Code + ": " +
                                    Narrow(Orphan->CachedPackage)},
                                   ForgettingLines(Code, /*bUpgradeCodeKeyEmptied*/ Orphan == &Second)));
    }
    EXPECT_EQ(Log.MessagesStartingWith(Prefix), Expected);
    EXPECT_EQ(MsiQueryProductStateW(First.ProductCode.c_str()), INSTALLSTATE_UNKNOWN);
    EXPECT_EQ(MsiQueryProductStateW(Second.ProductCode.c_str()), INSTALLSTATE_UNKNOWN);
}

TEST(OrphanCleanupScripted, GivesUpOnAProductCodeThatCannotBePacked)
{
    FScriptedMsiApi Engine;
    FWinRegistryApi Registry;
    Engine.OnQueryProductState = [](const std::wstring&) { return INSTALLSTATE_DEFAULT; };
    Engine.OnLocalPackage = [](const std::wstring&) { return std::wstring(L"C:\\nowhere\\cached.msi"); };
    FLogCapture Log;

    EXPECT_FALSE(ForgetOrphanedProducts(Engine, Registry, {L"{not-a-guid}"}));

    const std::vector<std::string> Expected = {
        "FWinApplication: Cached package missing for {not-a-guid}: C:\\nowhere\\cached.msi",
        "FWinApplication: {not-a-guid} has an unusable cached package; forgetting its registration",
        "FWinApplication: Could not pack product code {not-a-guid}; skipping forced unregister",
    };
    EXPECT_EQ(Log.MessagesStartingWith(Prefix), Expected);
    EXPECT_EQ(Engine.CallsStartingWith("QueryProductState").size(), 1u);
}

TEST(OrphanCleanupScripted, AsksNothingWithoutRelatedProducts)
{
    FScriptedMsiApi Engine;
    FWinRegistryApi Registry;

    EXPECT_FALSE(ForgetOrphanedProducts(Engine, Registry, {}));
    EXPECT_TRUE(Engine.Calls.empty());

    // The probe sees the engine asked about a product: whether it is
    // installed (Wine's engine knows no such product, so nothing follows).
    const std::wstring Product = L"{11111111-2222-3333-4444-555555555555}";
    EXPECT_FALSE(ForgetOrphanedProducts(Engine, Registry, {Product}));
    EXPECT_EQ(Engine.Calls, std::vector<std::string>{"QueryProductState " + Narrow(Product)});
}
} // namespace
