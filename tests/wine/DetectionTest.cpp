// Detection of the installed runtime (FDetection) over the real engine and
// registry, with the stand-in runtime installed for real and its product
// record then damaged in the 32-bit view; and over a scripted engine for what
// a detection is asked again.
#include "registry/FWinRegistryApi.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestText.h"
#include "tests/wine/support/FScriptedMsiApi.h"
#include "tests/wine/support/InstalledRuntime.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/UniqueHkey.h"
#include "tests/wine/support/WineTestSupport.h"
#include "win/Detection.h"
#include "win/FWinMsiApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
// Runs FWinApplication::Initialize on a prepared machine and compares what it logs and reports
// with what was installed or damaged. A test sets up packages, registry values and files first,
// then creates the application and the log capture, and calls Initialize last, because detection
// reads the machine during that call. Messages are filtered by this prefix and mostly compared as
// a whole list, so a missing, extra or reordered line fails. The getters are then checked
// separately, since the logged version and the reported one can differ.
constexpr const char* Prefix = "FWinApplication: ";
// Where Wine's engine puts the files of the x86 stand-in package.
constexpr const wchar_t* InstallFolder = L"C:\\Program Files (x86)\\Quorvel\\QPL";

// The raw string keeps its doubled backslashes, so the expected text has two at each separator, as
// the log prints a quoted path. InstallFolder is an ordinary literal and yields single ones.
std::string FileLine(const char* Kind, const std::string& Name)
{
    return std::string("FWinApplication: ") + Kind + R"(: "C:\\Program Files (x86)\\Quorvel\\QPL\\)" + Name + "\"";
}

std::string Exists(const std::string& Name)
{
    return FileLine("File exists", Name);
}

std::string NotFound(const std::string& Name)
{
    return FileLine("File not found", Name);
}

// An empty version gives a line that ends in the space after the colon; the DwordVersion case
// expects exactly that.
std::string VersionLine(const std::string& Version)
{
    return "FWinApplication: Found installed QPLH version string: " + Version;
}

std::string FoundLine(const std::wstring& ProductCode)
{
    return "FWinApplication: Found installed product " + Narrow(ProductCode);
}

// A product code the scripted engine lists; no such product is installed.
constexpr const wchar_t* ListedProduct = L"{11111111-2222-3333-4444-555555555555}";

// Passes every call to the real registry API and remembers the key paths
// opened or created from a hive root.
class FRecordingRegistryApi : public IRegistryApi
{
public:
    LSTATUS QueryValue(HKEY Key, LPCWSTR Name, LPDWORD Reserved, LPDWORD Type, LPBYTE Data, LPDWORD Size) override
    {
        return Real.QueryValue(Key, Name, Reserved, Type, Data, Size);
    }
    LSTATUS SetValue(HKEY Key, LPCWSTR Name, DWORD Reserved, DWORD Type, const BYTE* Data, DWORD Size) override
    {
        return Real.SetValue(Key, Name, Reserved, Type, Data, Size);
    }
    LSTATUS OpenKey(HKEY Key, LPCWSTR SubKey, DWORD Options, REGSAM Desired, PHKEY Result) override
    {
        Paths.emplace_back(SubKey != nullptr ? SubKey : L"");
        return Real.OpenKey(Key, SubKey, Options, Desired, Result);
    }
    LSTATUS CloseKey(HKEY Key) override { return Real.CloseKey(Key); }
    LSTATUS DeleteKey(HKEY Key, LPCWSTR SubKey, REGSAM Desired, DWORD Reserved) override
    {
        return Real.DeleteKey(Key, SubKey, Desired, Reserved);
    }
    LSTATUS DeleteValue(HKEY Key, LPCWSTR Name) override { return Real.DeleteValue(Key, Name); }
    LSTATUS DeleteTree(HKEY Key, LPCWSTR SubKey) override { return Real.DeleteTree(Key, SubKey); }
    LSTATUS EnumKey(HKEY Key, DWORD Index, LPWSTR Name, LPDWORD NameLength, LPDWORD Reserved, LPWSTR Class,
                    LPDWORD ClassLength, PFILETIME LastWriteTime) override
    {
        return Real.EnumKey(Key, Index, Name, NameLength, Reserved, Class, ClassLength, LastWriteTime);
    }
    LSTATUS EnumValue(HKEY Key, DWORD Index, LPWSTR Name, LPDWORD NameLength, LPDWORD Reserved, LPDWORD Type,
                      LPBYTE Data, LPDWORD Size) override
    {
        return Real.EnumValue(Key, Index, Name, NameLength, Reserved, Type, Data, Size);
    }
    LSTATUS CreateKey(HKEY Key, LPCWSTR SubKey, DWORD Reserved, LPWSTR Class, DWORD Options, REGSAM Desired,
                      LPSECURITY_ATTRIBUTES Attributes, PHKEY Result, LPDWORD Disposition) override
    {
        Paths.emplace_back(SubKey != nullptr ? SubKey : L"");
        return Real.CreateKey(Key, SubKey, Reserved, Class, Options, Desired, Attributes, Result, Disposition);
    }
    std::vector<std::wstring> Paths;

private:
    FWinRegistryApi Real;
};

// The unit over the real engine and registry, as the application makes it.
class Detection : public testing::Test
{
protected:
    FWinMsiApi Engine;
    FWinRegistryApi Registry;
    FDetection Unit;
};

// A scripted engine that lists the products of Listed, each installed.
void ListProducts(FScriptedMsiApi& Msi, const std::vector<std::wstring>& Listed)
{
    Msi.OnRelatedProducts = [&Listed] { return Listed; };
    Msi.OnQueryProductState = [](const std::wstring&) { return INSTALLSTATE_DEFAULT; };
}

TEST_F(Detection, NothingInstalledReadsNoRecordAndLogsNothing)
{
    FRecordingRegistryApi Keys;
    FLogCapture Log;

    Unit.Detect(Engine, Keys);

    EXPECT_EQ(Keys.Paths, std::vector<std::wstring>{});
    EXPECT_TRUE(Log.MessagesStartingWith(Prefix).empty());
    EXPECT_TRUE(Unit.Findings().RelatedProducts.empty());
    EXPECT_FALSE(Unit.Findings().bInstallationBroken);
    EXPECT_EQ(Unit.Findings().InstalledVersion, L"");

    // The probes see a detection that finds a product: it reads the record,
    // which is missing here, and logs what it found.
    FScriptedMsiApi Listing;
    const std::vector<std::wstring> Listed = {ListedProduct};
    ListProducts(Listing, Listed);
    Unit.Detect(Listing, Keys);
    EXPECT_NE(std::find(Keys.Paths.begin(), Keys.Paths.end(), ProductRecordPath), Keys.Paths.end());
    EXPECT_EQ(Log.MessagesStartingWith(Prefix),
              (std::vector<std::string>{FoundLine(ListedProduct),
                                        R"(FWinApplication: QPL reg key not found. (SOFTWARE\Quorvel Studios\QPL))",
                                        "FWinApplication: Full repair needed."}));
    EXPECT_EQ(Unit.Findings().RelatedProducts, Listed);
}

// A query reads what was found as it stands until AskAgain; the query after
// that detects again, once.
TEST_F(Detection, QueryDetectsAgainOnlyAfterAskAgain)
{
    FScriptedMsiApi Msi;
    std::vector<std::wstring> Listed = {ListedProduct};
    ListProducts(Msi, Listed);
    Unit.Detect(Msi, Registry);
    const auto Enumerations = [&Msi] { return Msi.CallsStartingWith("EnumRelatedProducts ").size(); };
    const std::size_t AfterDetect = Enumerations();
    ASSERT_GT(AfterDetect, 0u);
    Listed.clear();

    EXPECT_EQ(Unit.Query(Msi, Registry).RelatedProducts, std::vector<std::wstring>{ListedProduct});
    EXPECT_EQ(Enumerations(), AfterDetect);

    Unit.AskAgain();
    EXPECT_TRUE(Unit.Query(Msi, Registry).RelatedProducts.empty());
    const std::size_t AfterAgain = Enumerations();
    EXPECT_GT(AfterAgain, AfterDetect);
    Listed = {ListedProduct};
    EXPECT_TRUE(Unit.Query(Msi, Registry).RelatedProducts.empty());
    EXPECT_EQ(Enumerations(), AfterAgain);
}

void InstallStandIn()
{
    // A failed assertion here marks the test as failed but returns only from this helper.
    ASSERT_EQ(InstallPackage(TestPathFromEnv("QPL_TEST_STANDIN_PACKAGE")), static_cast<UINT>(ERROR_SUCCESS));
}

// The product record key in the 32-bit view, opened for writing.
struct FRecordKey
{
    // Without an argument it opens the record itself, otherwise the named subkey. A missing key is
    // created, which is how the cases add subkeys such as Extras.
    explicit FRecordKey(const std::wstring& SubKey = L"")
    {
        // The parentheses build a std::wstring from the separator and the subkey first, so that
        // the path constant can be joined to it.
        const std::wstring Path = SubKey.empty() ? std::wstring(ProductRecordPath) : ProductRecordPath + (L"\\" + SubKey);
        // A constructor cannot return the result, so it is kept in Status.
        Status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, Path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                                 nullptr, Key.Receive(), nullptr);
    }
    // The type can be chosen so that a case can store the same text as REG_EXPAND_SZ. The size
    // includes the terminating null: "5.9.0" takes 6 characters, 12 bytes.
    LSTATUS SetString(const wchar_t* Name, const std::wstring& Text, DWORD Type = REG_SZ) const
    {
        return RegSetValueExW(Key.Get(), Name, 0, Type, reinterpret_cast<const BYTE*>(Text.c_str()),
                              static_cast<DWORD>((Text.size() + 1) * sizeof(wchar_t)));
    }
    LSTATUS SetDword(const wchar_t* Name, DWORD Number) const
    {
        return RegSetValueExW(Key.Get(), Name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Number), sizeof(Number));
    }
    FUniqueHkey Key;
    LSTATUS Status = ERROR_SUCCESS;
};

std::wstring InstalledFile(const wchar_t* Name)
{
    return std::wstring(InstallFolder) + L"\\" + Name;
}

TEST_F(Detection, CompleteInstallationListsFourFilesAndTheVersion)
{
    InstallStandIn();
    // The registration store lives in the record too; it has no Path.
    ASSERT_EQ(FRecordKey(L"RegisteredProducts").SetDword(L"Manual", 1), ERROR_SUCCESS);
    const std::wstring ProductCode = TestValueFromEnv("QPL_TEST_STANDIN_PRODUCT_CODE");
    FLogCapture Log;

    Unit.Detect(Engine, Registry);

    const std::vector<std::string> Expected = {
        FoundLine(ProductCode),   Exists("InstallHelper.dll"), Exists("MainService.dll"),
        Exists("UIHelper.dll"),   Exists("UserHelper.dll"),    VersionLine(CarriedVersionNarrowText),
    };
    EXPECT_EQ(Log.MessagesStartingWith(Prefix), Expected);
    EXPECT_FALSE(Unit.Findings().bInstallationBroken);
    EXPECT_EQ(Unit.Findings().InstalledVersion, CarriedVersionText);
    EXPECT_EQ(Unit.Findings().RelatedProducts, std::vector<std::wstring>{ProductCode});
}

// The record's version text decides only when it reads as three numbers;
// otherwise the engine's version of the product (the stand-in's, the carried
// version) does, as it does for a record that names none. The text is logged
// as the record holds it.
TEST_F(Detection, RecordVersionThatDoesNotReadAsOneLeavesTheEnginesVersion)
{
    struct Case
    {
        const wchar_t* RecordText;
        std::wstring Version;
    };
    const Case Cases[] = {
        {L"v5.9.0", CarriedVersionText},
        {L"Version 5.9.0", CarriedVersionText},
        {L" ", CarriedVersionText},
        {L"5.x", CarriedVersionText},
        {L"5.9", CarriedVersionText},
        {L"5.9.0 ", L"5.9.0 "},
        {L"5.9.0-1234", L"5.9.0-1234"},
    };
    InstallStandIn();
    for (const Case& C : Cases)
    {
        ASSERT_EQ(FRecordKey(L"MainService").SetString(L"Version", C.RecordText), ERROR_SUCCESS);
        FLogCapture Log;

        Unit.Detect(Engine, Registry);

        const std::vector<std::string> Lines = Log.MessagesStartingWith(Prefix);
        EXPECT_NE(std::find(Lines.begin(), Lines.end(), VersionLine(Narrow(C.RecordText))), Lines.end())
            << Narrow(C.RecordText);
        EXPECT_EQ(Narrow(Unit.Findings().InstalledVersion), Narrow(C.Version)) << Narrow(C.RecordText);
        EXPECT_FALSE(Unit.Findings().bInstallationBroken) << Narrow(C.RecordText);
    }
}

// An older runtime stays installed beside the current one when the current
// one's installation skips the removal of older versions.
TEST_F(Detection, TwoRelatedProductsAreListedInEnumerationOrder)
{
    ASSERT_EQ(InstallPackage(TestPathFromEnv("QPL_TEST_OLDER_PACKAGE")), static_cast<UINT>(ERROR_SUCCESS));
    ASSERT_EQ(InstallPackage(TestPathFromEnv("QPL_TEST_STANDIN_PACKAGE"),
                             L"SKIPREMOVEEXISTING=1 REBOOT=ReallySuppress"),
              static_cast<UINT>(ERROR_SUCCESS));
    const std::vector<std::wstring> Related = RelatedProductCodes();
    ASSERT_EQ(Related.size(), 2u);
    FLogCapture Log;

    Unit.Detect(Engine, Registry);

    EXPECT_EQ(Unit.Findings().RelatedProducts, Related);
    const std::vector<std::string> Lines = Log.MessagesStartingWith(Prefix);
    ASSERT_GE(Lines.size(), 2u);
    EXPECT_EQ(Lines[0], FoundLine(Related[0]));
    EXPECT_EQ(Lines[1], FoundLine(Related[1]));
}

struct FDamageCase
{
    const char* Name;
    // Runs inside the test, after the installation and before the application exists, not when the
    // table is built.
    std::function<void()> Damage;
    // The lines after "Found installed product".
    std::vector<std::string> Lines;
    // Also makes the test expect the repair message at the end, so Lines leaves that one out.
    bool bBroken;
    // What GetInstalledVersion must return, which is not necessarily the version logged: with
    // DwordVersion the log shows none, yet this is the carried version.
    std::wstring Version;
};

// GoogleTest finds this by argument type and prints the case's name where it would otherwise dump
// the bytes of the struct.
void PrintTo(const FDamageCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class DetectionOfDamage : public Detection, public testing::WithParamInterface<FDamageCase>
{
};

TEST_P(DetectionOfDamage, FindsWhatIsMissing)
{
    InstallStandIn();
    GetParam().Damage();
    const std::wstring ProductCode = TestValueFromEnv("QPL_TEST_STANDIN_PRODUCT_CODE");
    FLogCapture Log;

    Unit.Detect(Engine, Registry);

    std::vector<std::string> Expected = {FoundLine(ProductCode)};
    Expected.insert(Expected.end(), GetParam().Lines.begin(), GetParam().Lines.end());
    if (GetParam().bBroken)
    {
        Expected.push_back("FWinApplication: Full repair needed.");
    }
    EXPECT_EQ(Log.MessagesStartingWith(Prefix), Expected);
    EXPECT_EQ(Unit.Findings().bInstallationBroken, GetParam().bBroken);
    EXPECT_EQ(Unit.Findings().InstalledVersion, GetParam().Version);
    EXPECT_EQ(Unit.Findings().RelatedProducts, std::vector<std::wstring>{ProductCode});
}

void DeleteRecord()
{
    FUniqueHkey Parent;
    // RegDeleteTreeW has no parameter for the registry view, so the parent is opened in the 32-bit
    // view and the deletion follows that handle.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorvel Studios", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                            Parent.Receive()),
              ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(Parent.Get(), L"QPL"), ERROR_SUCCESS);
}

// Registry key names ignore letter case, so the subkey is deleted and made
// again under the lower-case name.
void RenameUserHelperToLowerCase()
{
    const FRecordKey Record;
    // Takes the Path value away with the subkey, so it has to be written again below for the
    // component to be found.
    ASSERT_EQ(RegDeleteTreeW(Record.Key.Get(), L"UserHelper"), ERROR_SUCCESS);
    ASSERT_EQ(FRecordKey(L"userhelper").SetString(L"Path", InstalledFile(L"UserHelper.dll")), ERROR_SUCCESS);
}

// Between them the cases show what calls for a repair: a component's file is gone, its Path is not
// REG_SZ, the Version is not text, or the record is missing. Spelling and additional subkeys do
// not. Where the record gives no usable version, the expected one is still the carried version.
const FDamageCase DamageCases[] = {
    {"DeletedComponentFile", [] { ASSERT_TRUE(DeleteFileW(InstalledFile(L"UIHelper.dll").c_str())); },
     {Exists("InstallHelper.dll"), Exists("MainService.dll"), NotFound("UIHelper.dll"), Exists("UserHelper.dll"),
      VersionLine(CarriedVersionNarrowText)},
     true, CarriedVersionText},
    // The record still names the version of a component whose file is gone.
    {"DeletedVersionedComponentFile",
     [] {
         // A version of its own lets the case show that the record's text is logged and returned
         // although the file it describes is gone.
         ASSERT_EQ(FRecordKey(L"MainService").SetString(L"Version", L"5.9.0"), ERROR_SUCCESS);
         ASSERT_TRUE(DeleteFileW(InstalledFile(L"MainService.dll").c_str()));
     },
     {Exists("InstallHelper.dll"), NotFound("MainService.dll"), Exists("UIHelper.dll"), Exists("UserHelper.dll"),
      VersionLine("5.9.0")},
     true, L"5.9.0"},
    // Without the record, the engine's record of the product gives the version.
    {"RecordKeyDeleted", DeleteRecord,
     {R"(FWinApplication: QPL reg key not found. (SOFTWARE\Quorvel Studios\QPL))"}, true, CarriedVersionText},
    // The registry holds one key under either spelling: the component is there.
    {"LowerCaseComponentName", RenameUserHelperToLowerCase,
     {Exists("InstallHelper.dll"), Exists("MainService.dll"), Exists("UIHelper.dll"), Exists("UserHelper.dll"),
      VersionLine(CarriedVersionNarrowText)},
     false, CarriedVersionText},
    {"ExpandSzPath",
     [] {
         // Path and file stay correct and only the value's type changes. The component then gets
         // no line at all, neither found nor missing, and the installation counts as broken.
         ASSERT_EQ(FRecordKey(L"InstallHelper").SetString(L"Path", InstalledFile(L"InstallHelper.dll"), REG_EXPAND_SZ),
                   ERROR_SUCCESS);
     },
     {Exists("MainService.dll"), Exists("UIHelper.dll"), Exists("UserHelper.dll"),
      VersionLine(CarriedVersionNarrowText)},
     true, CarriedVersionText},
    {"DwordVersion", [] { ASSERT_EQ(FRecordKey(L"MainService").SetDword(L"Version", 581), ERROR_SUCCESS); },
     {Exists("InstallHelper.dll"), Exists("MainService.dll"), Exists("UIHelper.dll"), Exists("UserHelper.dll"),
      VersionLine("")},
     true, CarriedVersionText},
    // No package of the runtime writes such a subkey, so no repair could bring
    // its file back: it is tested and logged, and breaks nothing.
    {"FifthSubkeyWithMissingFile",
     [] { ASSERT_EQ(FRecordKey(L"Extras").SetString(L"Path", InstalledFile(L"Extras.dll")), ERROR_SUCCESS); },
     {NotFound("Extras.dll"),
      "FWinApplication: Extras is not a component of the runtime; a repair cannot restore its file, so it calls for "
      "none",
      Exists("InstallHelper.dll"), Exists("MainService.dll"), Exists("UIHelper.dll"), Exists("UserHelper.dll"),
      VersionLine(CarriedVersionNarrowText)},
     false, CarriedVersionText},
    {"FifthSubkeyNamingADirectory",
     [] { ASSERT_EQ(FRecordKey(L"Data").SetString(L"Path", InstalledFile(L"Data")), ERROR_SUCCESS);
          // A directory at the recorded path is enough for the "File exists" line; Data is listed
          // first because it sorts before InstallHelper.
          ASSERT_TRUE(CreateDirectoryW(InstalledFile(L"Data").c_str(), nullptr)); },
     {Exists("Data"), Exists("InstallHelper.dll"), Exists("MainService.dll"), Exists("UIHelper.dll"),
      Exists("UserHelper.dll"), VersionLine(CarriedVersionNarrowText)},
     false, CarriedVersionText},
};

// The case name becomes the last part of the test's name, so it must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Damaged, DetectionOfDamage, testing::ValuesIn(DamageCases),
                         [](const testing::TestParamInfo<FDamageCase>& Info) { return Info.param.Name; });
} // namespace
